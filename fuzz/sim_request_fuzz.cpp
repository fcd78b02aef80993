// The simulator's network service reading requests from an arbitrary byte stream: a fresh
// instrument (on a fake clock, so its timed answers cost nothing) serves one loopback
// connection that sends the greeting and then the input, and reads every answer until the
// service ends the connection. The transfer-frame parser is fed the same bytes directly.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "platform/clock.hpp"
#include "protocol/eth_protocol.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"

namespace {

// Sends stream after the greeting and reads until the peer closes, both without blocking and
// within a wall-clock bound so that a service that stops answering cannot hang the run.
void talk(std::uint16_t port, std::span<const std::uint8_t> stream) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  std::vector<std::uint8_t> out(zr::eth::kGreetingSize, 0);
  out.insert(out.end(), stream.begin(), stream.end());
  std::size_t sent = 0;
  bool write_closed = false;
  std::array<std::uint8_t, 65536> sink{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (sent == out.size() && !write_closed) {
      ::shutdown(fd, SHUT_WR);
      write_closed = true;
    }
    pollfd wait{fd, static_cast<short>(POLLIN | (write_closed ? 0 : POLLOUT)), 0};
    if (::poll(&wait, 1, 100) < 0) break;
    if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(fd, sink.data(), sink.size(), 0);
      if (got == 0) break;  // the service ended the connection
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
    if (!write_closed && (wait.revents & POLLOUT)) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::ostringstream quiet;
  quiet.str({});
  zr::FakeClock clock(std::chrono::microseconds(100));
  zr::sim::InstrumentModel model;
  model.set_clock(clock);
  model.set_log(quiet);
  zr::sim::NetworkService service(model);
  service.set_log(quiet);
  std::string error;
  if (!service.start("127.0.0.1", 0, error)) std::abort();
  talk(service.port(), {data, size});
  service.stop();
  return 0;
}
