#pragma once
// Diagnostics of the library (a device that cannot be used, a file or table that is not used):
// one line each, to one process-wide sink. The sink is standard error, unless a program or a test
// installs a handler; a handler gets the line without its line end.
#include <ostream>
#include <string_view>

namespace zr {

// Most severe first; a handler installed for a level also gets every more severe line.
enum class LogLevel { kError, kWarning, kInfo, kDebug };

using LogHandler = void (*)(LogLevel level, const char* line, void* user);

// Sends lines at min_level or more severe to handler, with user; a null handler restores standard
// error. Once it returns, the handler it replaced is no longer called.
void set_log_handler(LogHandler handler, LogLevel min_level, void* user);

// One diagnostic line; the sink adds the line end.
void log_line(LogLevel level, std::string_view line);

// Installs a handler for its lifetime and then puts back the one before.
class ScopedLogHandler {
 public:
  ScopedLogHandler(LogHandler handler, LogLevel min_level, void* user);
  ~ScopedLogHandler();
  ScopedLogHandler(const ScopedLogHandler&) = delete;
  ScopedLogHandler& operator=(const ScopedLogHandler&) = delete;

 private:
  LogHandler previous_handler_;
  LogLevel previous_level_;
  void* previous_user_;
};

// Writes every line into a stream, each with its line end, exactly as standard error would get it
// (tests capture into an ostringstream).
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(std::ostream& stream);

 private:
  static void write(LogLevel level, const char* line, void* user);
  ScopedLogHandler scoped_;
};

}  // namespace zr
