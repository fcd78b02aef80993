// frame_checksum against the bitwise definition over the same 256-byte frames, in one run; prints
// how many times faster the table-driven form is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "protocol/frame_checksum.hpp"

namespace {

// The generator is seeded with 7, so every run checksums the same 64 frames of pseudo-random
// bytes.
std::vector<zr::CommandFrame> sample_frames() {
  std::vector<zr::CommandFrame> frames(64);
  std::mt19937 random(7);
  for (auto& frame : frames) {
    for (auto& byte : frame.bytes) byte = static_cast<std::uint8_t>(random());
  }
  return frames;
}

// Built once on first use and shared by both benchmarks, so both forms see identical input.
const std::vector<zr::CommandFrame>& frames() {
  static const std::vector<zr::CommandFrame> kAll = sample_frames();
  return kAll;
}

// Cycles through the frames, so iteration 130 uses frame 130 % 64 = 2. DoNotOptimize keeps each
// result so the call cannot be dropped. Each iteration counts 256 bytes, one frame.
template <std::uint32_t (*Checksum)(const zr::CommandFrame&)>
void checksum_frames(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Checksum(frames()[i++ % frames().size()]));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
}

void bm_frame_checksum(benchmark::State& state) { checksum_frames<zr::frame_checksum>(state); }
void bm_frame_checksum_bitwise(benchmark::State& state) {
  checksum_frames<zr::frame_checksum_bitwise>(state);
}
BENCHMARK(bm_frame_checksum);
BENCHMARK(bm_frame_checksum_bitwise);

// Keeps the time per frame of each run so that main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only per-iteration runs are kept, not aggregates, under the function name; a later run of the
  // same name overwrites the earlier one. The runs are then printed as usual.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Gives 0.0 for a name with no recorded run, which main treats as absent.
  double time_of(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double fast = reporter.time_of("BM_FrameChecksum");
  const double bitwise = reporter.time_of("BM_FrameChecksumBitwise");
  // The ratio is printed only when both times were found, which also avoids a division by zero.
  if (fast > 0.0 && bitwise > 0.0) {
    std::printf("frame_checksum: %.1f ns per frame, bitwise %.1f ns: %.1f times faster (goal 20)\n",
                fast, bitwise, bitwise / fast);
  }
  benchmark::Shutdown();
  return 0;
}
