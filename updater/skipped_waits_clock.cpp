/*
 * A test clock: now() is the steady clock plus the sum of every positive sleep so far, and
 * sleep_for only adds to that sum, both under the mutex.
 */
#include "updater/skipped_waits_clock.hpp"

#include <cstdlib>
#include <string_view>

namespace zr::updater {

SteadyTime SkippedWaitsClock::now() {
  std::lock_guard lock(mutex_);
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(skipped_);
}

void SkippedWaitsClock::sleep_for(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  std::lock_guard lock(mutex_);
  skipped_ += duration;
}

bool skip_waits_requested() {
  const char* value = std::getenv(kSkipWaitsVariable);
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace zr::updater
