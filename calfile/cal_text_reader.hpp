#pragma once
// The token stream the calibration text files are read with: markers to skip to, lines to skip,
// and numbers. It works on the whole file held in memory and never reads past it. Once a read or
// a skip fails the stream stays failed and every later read stores zero, so a malformed file
// yields zeros instead of values taken from the wrong place.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zr {

// The longest run a skip-to keeps while it looks for its marker.
inline constexpr std::size_t kMaxSkippedRun = 2999;

class CalTextReader {
 public:
  explicit CalTextReader(std::string_view text) : text_(text) {}

  // Consumes characters up to and including the next c and returns those before it. A run of
  // kMaxSkippedRun characters followed by anything but c fails the stream (the run is consumed).
  // At the end of the text it returns what was left.
  std::string_view skip_to(char c);
  // Consumes the rest of the current line and its line feed.
  void skip_line();

  // Each read skips white space first and stores zero (failing the stream) when no number of its
  // kind is there or the number does not fit the kind.
  std::int32_t read_i32();
  std::int16_t read_i16();
  std::int64_t read_i64();
  std::uint32_t read_u32();  // no sign
  double read_double();      // decimal, with optional fraction and exponent; no inf or nan
  // One character that is not white space; '\0' when there is none.
  char read_char();

  bool failed() const { return failed_; }
  bool at_end() const { return pos_ >= text_.size(); }

 private:
  void skip_space();
  // The signed decimal integer at the read position, or false.
  bool read_integer(std::int64_t& value);
  std::int64_t fail();

  std::string_view text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace zr
