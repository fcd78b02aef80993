#include "tests/support/loopback_instrument.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace zr::testing {

::testing::AssertionResult serve_on_loopback(sim::NetworkService& service, LoopbackFamily family) {
  const std::string address = family == LoopbackFamily::kIpv6 ? "::1" : "127.0.0.1";
  std::string error;
  // With port 0 the system picks the port, so concurrent tests do not collide.
  if (service.start(address, 0, error)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << error;
}

std::uint16_t unused_loopback_port() {
  // The port is found by binding to port 0 on 127.0.0.1. It is 0 if socket, bind or getsockname
  // fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);  // bound but never listened on, and now free again
  return port;
}

ConnectionParams loopback_connection(std::uint16_t port, std::uint32_t timeout_ms,
                                     LoopbackFamily family) {
  ConnectionParams params{};
  params.interface = ZR_INTERFACE_ETH;
  if (family == LoopbackFamily::kIpv6) {
    // params starts zeroed, so setting byte 15 to 1 gives ::1.
    params.address_family = 1;
    params.address[15] = 1;
  } else {
    params.address[0] = 127;
    params.address[3] = 1;
  }
  params.port = port;
  params.timeout_ms = timeout_ms;
  return params;
}

EthParams loopback_eth_params(std::uint16_t port, std::uint32_t timeout_ms) {
  // Unlike loopback_connection, this always gives IPv4 loopback over TCP.
  EthParams params{};
  params.protocol = ZR_ETH_PROTOCOL_TCP;
  params.address[0] = 127;
  params.address[3] = 1;
  params.port = port;
  params.timeout_ms = timeout_ms;
  return params;
}

}  // namespace zr::testing
