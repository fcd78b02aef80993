#pragma once
// The two loopback peers of the Ethernet benchmarks: the smallest service that answers the
// greeting, open (2), write (5) and stream_write (8), and a plain blocking socket client sending
// a request gathered into one send. The bus and the plain client talk to the same responder, so
// the ratio measures the client side.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/common/core_pinning.hpp"
#include "bench/common/loopback_socket.hpp"
#include "platform/le_codec.hpp"
#include "protocol/bus_info.hpp"
#include "protocol/eth_protocol.hpp"

namespace zr::bench {

class MinimalResponder {
 public:
  // core: where its threads run; negative leaves them where the scheduler puts them.
  explicit MinimalResponder(int core) : core_(core) {
    listener_ = listen_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~MinimalResponder() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (std::thread& connection : connections_) connection.join();  // clients have closed
  }
  MinimalResponder(const MinimalResponder&) = delete;
  MinimalResponder& operator=(const MinimalResponder&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    if (core_ >= 0) pin_to_core(core_);
    while (!stop_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      connections_.emplace_back([this, fd] {
        if (core_ >= 0) pin_to_core(core_);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        handle(fd);
        ::close(fd);
      });
    }
  }

  static void handle(int fd) {
    std::uint8_t greeting[eth::kGreetingSize];
    if (!read_exact(fd, greeting, sizeof(greeting))) return;
    const std::uint8_t answer[eth::kGreetingAnswerSize] = {};
    if (!write_exact(fd, answer, sizeof(answer))) return;
    std::vector<std::uint8_t> data(1 << 20);
    const std::uint8_t status_reply[9] = {eth::kFinalReply, 4, 0, 0, 0, 0, 0, 0, 0};
    while (true) {
      std::uint8_t word[4];
      if (!read_exact(fd, word, 4)) return;
      const std::uint32_t opcode = load_u32(word);
      if (opcode == 2) {
        std::vector<std::uint8_t> reply(eth::kMessageHeadSize + eth_bus_info::kSize, 0);
        reply[0] = eth::kFinalReply;
        store_u32(reply.data() + 1, eth_bus_info::kSize);
        if (!write_exact(fd, reply.data(), reply.size())) return;
      } else if (opcode == 5 || opcode == 8) {
        if (!read_exact(fd, word, 4)) return;
        const std::uint32_t n = load_u32(word);
        if (n > data.size() || !read_exact(fd, data.data(), n)) return;
        if (!write_exact(fd, status_reply, sizeof(status_reply))) return;
      } else {
        return;
      }
    }
  }

  int core_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // only the accepting thread adds to it
};

class PlainClient {
 public:
  explicit PlainClient(std::uint16_t port) : fd_(connect_greeted(port)) {}
  ~PlainClient() { ::close(fd_); }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  // The request with its payload, gathered into one send as the bus sends it, then its final
  // reply.
  bool request(std::uint32_t opcode, const std::uint8_t* payload, std::size_t n) {
    out_.resize(8 + n);
    store_u32(out_.data(), opcode);
    store_u32(out_.data() + 4, static_cast<std::uint32_t>(n));
    std::memcpy(out_.data() + 8, payload, n);
    if (!write_exact(fd_, out_.data(), out_.size())) return false;
    std::uint8_t reply[9];
    return read_exact(fd_, reply, sizeof(reply)) && reply[0] == eth::kFinalReply;
  }
  bool stream_write(const std::uint8_t* payload, std::size_t n) { return request(8, payload, n); }

 private:
  int fd_ = -1;
  std::vector<std::uint8_t> out_;
};

}  // namespace zr::bench
