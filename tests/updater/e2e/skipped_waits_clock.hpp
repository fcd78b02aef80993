#pragma once
// A clock for test runs of the updater program: sleeps return at once and move the clock on by
// their length instead, so that the firmware updates' pauses and the bus firmware's 40-second
// progress line take no real time.
#include <chrono>
#include <mutex>

#include "platform/clock.hpp"

namespace zr::updater {

class SkippedWaitsClock final : public Clock {
 public:
  SteadyTime now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;

 private:
  std::mutex mutex_;  // the bus firmware update sleeps on one thread while another may read
  std::chrono::nanoseconds skipped_{0};
};

}  // namespace zr::updater
