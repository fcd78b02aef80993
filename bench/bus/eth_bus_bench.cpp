// Ethernet bus throughput as ratios against a plain-socket client measured in the same run.
//
// Both the bus and the baseline client talk to the same minimal responder that this program
// runs itself, so the ratio measures the client side. The simulator's own rate for the same
// requests is reported beside it. By default every thread is pinned to one core (a loopback
// round trip across cores mostly measures how fast an idle core wakes up); --split puts the
// responder on another core and reports that placement instead.
//
// Usage: eth_bus_bench [--split] [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bench/common/core_pinning.hpp"
#include "bench/common/loopback_instrument.hpp"
#include "bench/common/loopback_peers.hpp"
#include "bench/common/median.hpp"
#include "bench/common/run_options.hpp"
#include "bus/bus_eth.hpp"
#include "platform/le_codec.hpp"
#include "protocol/bus_info.hpp"
#include "protocol/eth_protocol.hpp"
#include "protocol/frame_checksum.hpp"
#include "protocol/transfer_frame.hpp"
#include "sim/network_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using zr::bench::loopback_connection;
using zr::bench::median;
using zr::bench::pin_to_core;

constexpr std::size_t kFrameSize = 256;
constexpr std::size_t kBlockSize = 65536;

// Operations per second of `op`, run `count` times.
double rate(std::size_t count, const std::function<bool()>& op) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    if (!op()) {
      std::fprintf(stderr, "request failed\n");
      std::exit(1);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(count) / seconds;
}

struct Figures {
  double bus = 0;
  double plain = 0;
  double sim = 0;
};

// Alternates the clients round by round so that drifts of the machine hit all of them alike.
Figures measure(std::uint16_t responder_port, std::uint16_t sim_port, std::uint32_t opcode,
                std::size_t payload, std::size_t count, int rounds) {
  Bytes data(payload, 0x5A);
  if (payload == kFrameSize) {
    // A real command frame, so the simulator accepts it as it would an instrument's.
    zr::CommandFrame frame(0x34);
    zr::seal_frame(frame);
    data.assign(frame.bytes.begin(), frame.bytes.end());
  } else if (payload == kBlockSize) {
    // A whole one-frame stream transfer, so the simulator stores it as it would real samples.
    const Bytes samples(kBlockSize - zr::kTransferOverhead, 0x5A);
    zr::WaveformSegment segment;
    segment.length = static_cast<std::uint32_t>(samples.size() / zr::kSampleBytes);
    segment.end_address = segment.length - 1;
    const zr::SegmentDescriptor descriptor =
        zr::segment_descriptor(zr::TransferMode::kStream, 0, segment);
    zr::build_transfer_frame(data, samples, &descriptor);
  }
  zr::bus_eth bus(loopback_connection(responder_port), 0, 0);
  zr::bus_eth sim_bus(loopback_connection(sim_port), 0, 0);
  if (bus.open() != ZR_OK || sim_bus.open() != ZR_OK) {
    std::fprintf(stderr, "open failed\n");
    std::exit(1);
  }
  zr::bench::PlainClient plain(responder_port);
  auto bus_op = [&](zr::bus_eth& b) {
    std::uint32_t n = static_cast<std::uint32_t>(payload);
    const std::int32_t status =
        opcode == 5 ? b.write(data.data(), &n) : b.stream_write(data.data(), &n);
    return status == ZR_OK;
  };
  std::vector<double> bus_rates, plain_rates, sim_rates;
  for (int r = 0; r < rounds; ++r) {
    bus_rates.push_back(rate(count, [&] { return bus_op(bus); }));
    plain_rates.push_back(
        rate(count, [&] { return plain.request(opcode, data.data(), data.size()); }));
    sim_rates.push_back(rate(count, [&] { return bus_op(sim_bus); }));
  }
  return {median(bus_rates), median(plain_rates), median(sim_rates)};
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = zr::bench::parse_run_options(argc, argv, "eth_bus_bench", 7, true);
  if (!options) return 2;
  const int rounds = options->rounds;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int client_core = 0;
  const int server_core = options->split && cores > 1 ? 1 : 0;
  pin_to_core(server_core);  // threads started from here (the simulator's) inherit it
  zr::bench::MinimalResponder responder(server_core);
  zr::sim::InstrumentModel model;
  zr::sim::NetworkService service(model);
  zr::bench::serve_on_loopback(service);
  pin_to_core(client_core);

  std::printf("placement: client on core %d, responder and simulator on core %d\n", client_core,
              server_core);
  const Figures frames = measure(responder.port(), service.port(), 5, kFrameSize, 4000, rounds);
  std::printf("write of 256-byte frames: bus %.0f/s, plain socket %.0f/s, ratio %.2f (goal 0.80)\n",
              frames.bus, frames.plain, frames.bus / frames.plain);
  std::printf("  zr-sim answering the bus: %.0f/s\n", frames.sim);

  const Figures blocks = measure(responder.port(), service.port(), 8, kBlockSize, 400, rounds);
  const double mb = static_cast<double>(kBlockSize) / 1e6;
  std::printf(
      "stream_write of 65536-byte blocks: bus %.0f MB/s, plain socket %.0f MB/s, ratio %.2f "
      "(goal 0.85)\n",
      blocks.bus * mb, blocks.plain * mb, blocks.bus / blocks.plain);
  std::printf("  zr-sim answering the bus: %.0f MB/s\n", blocks.sim * mb);
  return 0;
}
