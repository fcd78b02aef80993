#pragma once
// A clock for test runs of the updater program: sleeps return at once and move the clock on by
// their length instead, so that the firmware updates' pauses and the bus firmware's 40-second
// progress line take no real time. Installed by the program only when the environment variable
// ZR_UPDATER_SKIP_WAITS is 1; a real run never sees it.
#include <chrono>
#include <mutex>

#include "platform/clock.hpp"

namespace zr::updater {

inline constexpr const char* kSkipWaitsVariable = "ZR_UPDATER_SKIP_WAITS";

class SkippedWaitsClock final : public Clock {
 public:
  SteadyTime now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;

 private:
  std::mutex mutex_;  // the bus firmware update sleeps on one thread while another may read
  std::chrono::nanoseconds skipped_{0};
};

// True when the variable asks for skipped waits.
bool skip_waits_requested();

}  // namespace zr::updater
