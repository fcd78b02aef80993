/*
 * Sleeps add their length to a running total, and now returns the real steady time plus that
 * total, both under one mutex.
 */
#include "tests/updater/e2e/skipped_waits_clock.hpp"

namespace zr::updater {

SteadyTime SkippedWaitsClock::now() {
  std::lock_guard lock(mutex_);
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(skipped_);
}

void SkippedWaitsClock::sleep_for(std::chrono::nanoseconds duration) {
  // Zero or negative waits leave the clock unchanged.
  if (duration <= std::chrono::nanoseconds::zero()) return;
  std::lock_guard lock(mutex_);
  skipped_ += duration;
}

}  // namespace zr::updater
