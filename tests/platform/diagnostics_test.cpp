// The diagnostics seam: standard error by default with the exact line, a handler that gets the
// line without its end and only at its level or more severe, and scoped replacement.
#include "platform/diagnostics.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zr {
namespace {

// Collects each delivered line with its level; the handler is a plain function, so the user
// pointer handed to it must be the Received that owns the vector.
struct Received {
  std::vector<std::pair<LogLevel, std::string>> lines;
  static void handler(LogLevel level, const char* line, void* user) {
    // Copies the text into a std::string at once, so later checks compare text rather than a
    // pointer.
    static_cast<Received*>(user)->lines.emplace_back(level, line);
  }
};

TEST(Diagnostics, DefaultSinkWritesTheLineAndItsEndToStandardError) {
  ::testing::internal::CaptureStderr();
  log_line(LogLevel::kError, "Failed to close handle to driver.");
  log_line(LogLevel::kWarning, "second: line");
  // Debug lies below the default threshold, which is why the expected capture holds only the first
  // two lines.
  log_line(LogLevel::kDebug, "not shown by default");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to close handle to driver.\nsecond: line\n");
}

TEST(Diagnostics, HandlerGetsLinesAtItsLevelOrMoreSevereWithoutTheLineEnd) {
  const struct {
    LogLevel min_level;
    std::vector<LogLevel> delivered;
  } cases[] = {
      {LogLevel::kError, {LogLevel::kError}},
      {LogLevel::kWarning, {LogLevel::kError, LogLevel::kWarning}},
      {LogLevel::kInfo, {LogLevel::kError, LogLevel::kWarning, LogLevel::kInfo}},
      {LogLevel::kDebug, {LogLevel::kError, LogLevel::kWarning, LogLevel::kInfo, LogLevel::kDebug}},
  };
  for (const auto& c : cases) {
    // The trace prints the threshold's numeric value, so a failure names the case it came from.
    SCOPED_TRACE(static_cast<int>(c.min_level));
    Received received;
    ::testing::internal::CaptureStderr();
    {
      // The handler is installed only inside this block; its destructor puts the previous sink
      // back before the stderr capture is read.
      ScopedLogHandler scoped(&Received::handler, c.min_level, &received);
      for (LogLevel level :
           {LogLevel::kError, LogLevel::kWarning, LogLevel::kInfo, LogLevel::kDebug}) {
        // Each text carries its own level number, so one comparison checks both which lines
        // arrived and in what order.
        log_line(level, "line " + std::to_string(static_cast<int>(level)));
      }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing went around the handler
    ASSERT_EQ(received.lines.size(), c.delivered.size());
    for (std::size_t i = 0; i < c.delivered.size(); ++i) {
      EXPECT_EQ(received.lines[i].first, c.delivered[i]);
      EXPECT_EQ(received.lines[i].second,
                "line " + std::to_string(static_cast<int>(c.delivered[i])));
    }
  }
}

TEST(Diagnostics, ScopedReplacementsNestAndPutBackTheOneBefore) {
  std::ostringstream outer;
  Received inner;
  {
    // A capture into a stream keeps the line end, unlike a handler, which is why the expected text
    // below holds newlines.
    ScopedLogCapture capture(outer);
    log_line(LogLevel::kError, "to the outer");
    {
      // While this inner handler is in place the outer stream receives nothing; leaving the block
      // restores the capture, not standard error.
      ScopedLogHandler scoped(&Received::handler, LogLevel::kDebug, &inner);
      log_line(LogLevel::kError, "to the inner");
    }
    log_line(LogLevel::kError, "outer again");
  }
  EXPECT_EQ(outer.str(), "to the outer\nouter again\n");
  ASSERT_EQ(inner.lines.size(), 1u);
  EXPECT_EQ(inner.lines[0].second, "to the inner");

  // set_log_handler with no handler goes back to standard error.
  set_log_handler(&Received::handler, LogLevel::kDebug, &inner);
  // Passing no handler restores the default sink; the level and user data passed with it are not
  // checked here.
  set_log_handler(nullptr, LogLevel::kInfo, nullptr);
  ::testing::internal::CaptureStderr();
  log_line(LogLevel::kError, "back on standard error");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "back on standard error\n");
  // Still one line: the handler set just before was dropped and did not see the standard-error
  // line.
  EXPECT_EQ(inner.lines.size(), 1u);
}

// A replacement waits for a line being delivered, so that once set_log_handler returns the old
// handler (and its user data) is never called again.
TEST(Diagnostics, ReplacementWaitsForTheLineBeingDelivered) {
  struct Blocking {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    static void handler(LogLevel, const char*, void* user) {
      auto* self = static_cast<Blocking*>(user);
      // Tells the test the handler is running, then spins until release so the logger thread stays
      // inside it.
      self->entered = true;
      while (!self->release) std::this_thread::yield();
    }
  };
  Blocking old_handler;
  Received next;
  set_log_handler(&Blocking::handler, LogLevel::kDebug, &old_handler);
  std::thread logger([] { log_line(LogLevel::kError, "in flight"); });
  while (!old_handler.entered) std::this_thread::yield();

  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    // Must block until the logger thread leaves Blocking::handler, since that handler and its user
    // data may still be in use.
    set_log_handler(&Received::handler, LogLevel::kDebug, &next);
    replaced = true;
  });
  // The 20 ms pause is only a window, so a false value proves that the replacement waited for at
  // least that long.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(replaced);  // still inside the old handler
  // Letting the handler return unblocks the logger thread first and, after it, the pending
  // replacement.
  old_handler.release = true;
  logger.join();
  replacer.join();
  EXPECT_TRUE(replaced);

  log_line(LogLevel::kError, "after");
  // Restores standard error so that later tests do not log into this test's local Received after
  // it is gone.
  set_log_handler(nullptr, LogLevel::kInfo, nullptr);
  ASSERT_EQ(next.lines.size(), 1u);
  EXPECT_EQ(next.lines[0].second, "after");
}

}  // namespace
}  // namespace zr
