// The Ethernet bus's reply reader fed an arbitrary byte stream: a loopback peer in this process
// accepts the bus's connection, reads its greeting, sends the input as everything the service
// ever says (greeting answer, side messages, final replies) and ends its side of the stream, so
// that no read waits for a time-out. The bus then runs every request kind once, each with room
// sizes taken from the first input bytes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <poll.h>

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bus/bus_eth.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

constexpr std::uint32_t kTimeoutMs = 200;  // only reached if the peer misbehaves

int listening_socket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  port = ntohs(address.sin_port);
  return fd;
}

// One connection: accept it, send everything and end the sending side. What the bus writes stays
// unread in the socket (a few requests, far less than its buffer), and the caller closes the
// connection once the bus is done with it. Accept and send are bounded in time so that the peer
// can never hang the run.
void serve_once(int listener, std::span<const std::uint8_t> stream, std::atomic<int>& accepted) {
  pollfd wait{listener, POLLIN, 0};
  if (::poll(&wait, 1, 2000) != 1) return;
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  timeval limit{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  accepted.store(fd);
  std::size_t sent = 0;
  while (sent < stream.size()) {
    const ssize_t n = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::uint16_t port = 0;
  static const int kListener = listening_socket(port);

  zr::fuzz::InputCursor input(data, size);
  const std::uint32_t room_a = input.u8() * 4u;
  const std::uint32_t room_b = input.u16();
  const auto stream = input.rest();

  // One bus for the whole run: its 4 MiB reply buffer is allocated once, and every open starts
  // a fresh connection with a fresh reader state, as a re-open after a failure does.
  static zr::bus_eth bus = [] {
    ConnectionParams params{};
    params.interface = ZR_INTERFACE_ETH;
    params.address[0] = 127;
    params.address[3] = 1;
    params.port = port;
    params.timeout_ms = kTimeoutMs;
    return zr::bus_eth(params, 0, 0);
  }();

  std::atomic<int> accepted{-1};
  std::thread peer(serve_once, kListener, stream, std::ref(accepted));
  {
    (void)bus.open();

    std::vector<std::uint8_t> buffer(std::max(room_a, room_b) + 1);
    std::array<std::uint8_t, 256> frame{};
    std::uint32_t length = room_a;
    (void)bus.list_devices(buffer.data(), room_a, &length);
    (void)bus.set_timeout(kTimeoutMs);
    length = static_cast<std::uint32_t>(frame.size());
    (void)bus.write(frame.data(), &length);
    std::uint32_t out_length = static_cast<std::uint32_t>(frame.size());
    length = room_b;
    (void)bus.query(frame.data(), &out_length, buffer.data(), &length, kTimeoutMs);
    length = room_a;
    (void)bus.read(buffer.data(), &length);
    length = static_cast<std::uint32_t>(frame.size());
    (void)bus.stream_write(frame.data(), &length);
    (void)bus.notify_device();
    (void)bus.stream_stop();
    (void)bus.write_identity(frame.data(), 64);
    (void)bus.read_block(buffer.data(), room_b);
    (void)bus.read_bus_info();
    std::array<char, 64> text{};
    length = room_a < text.size() ? room_a : static_cast<std::uint32_t>(text.size());
    (void)bus.text_command("ver", 3, text.data(), &length);
    (void)bus.close();
  }
  // Cuts short a send still waiting for room, then closes the service's end.
  if (const int fd = accepted.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  peer.join();
  if (const int fd = accepted.load(); fd >= 0) ::close(fd);
  return 0;
}
