/*
 * Routes diagnostic lines to one process-wide sink guarded by a recursive mutex. By default the
 * sink is standard error; otherwise it is an installed handler with its user pointer. Lines less
 * severe than the sink's level are dropped. Scoped guards install a handler and restore the
 * previous sink on destruction, and the capture guard writes every line to a stream.
 */
#include "platform/diagnostics.hpp"

#include <iostream>
#include <mutex>
#include <string>

namespace zr {
namespace {

struct Sink {
  LogHandler handler = nullptr;  // null: standard error
  LogLevel min_level = LogLevel::kInfo;
  void* user = nullptr;
};

// Held while a line is delivered, so that a handler is never called after it was replaced;
// recursive, so that a handler may itself log.
std::recursive_mutex& sink_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

Sink& sink() {
  static Sink current;
  return current;
}

// The line and its end are joined first, so they reach the stream in one insertion.
void write_to_standard_error(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::cerr << text;
}

}  // namespace

void set_log_handler(LogHandler handler, LogLevel min_level, void* user) {
  const std::lock_guard lock(sink_mutex());
  sink() = Sink{handler, min_level, user};
}

void log_line(LogLevel level, std::string_view line) {
  const std::lock_guard lock(sink_mutex());
  const Sink& current = sink();
  // Levels are ordered most severe first, so a debug line is dropped under the default info level.
  if (level > current.min_level) return;
  if (current.handler == nullptr) {
    write_to_standard_error(line);
    return;
  }
  // The copy gives the handler a null-terminated string, which a string_view does not guarantee.
  const std::string text(line);
  current.handler(level, text.c_str(), current.user);
}

// Saving and installing under one lock keeps another install from landing between them.
ScopedLogHandler::ScopedLogHandler(LogHandler handler, LogLevel min_level, void* user) {
  const std::lock_guard lock(sink_mutex());
  previous_handler_ = sink().handler;
  previous_level_ = sink().min_level;
  previous_user_ = sink().user;
  sink() = Sink{handler, min_level, user};
}

ScopedLogHandler::~ScopedLogHandler() {
  // Nested guards restore correctly only when destroyed in reverse order of creation.
  set_log_handler(previous_handler_, previous_level_, previous_user_);
}

ScopedLogCapture::ScopedLogCapture(std::ostream& stream)
    : scoped_(&ScopedLogCapture::write, LogLevel::kDebug, &stream) {}

void ScopedLogCapture::write(LogLevel, const char* line, void* user) {
  *static_cast<std::ostream*>(user) << line << '\n';
}

}  // namespace zr
