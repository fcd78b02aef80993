/*
 * Reads the calibration text forward from a position: it skips to marker characters and parses
 * integers, doubles and single characters. The first failure sets failed_. After that, every read
 * returns zero or an empty view and the position no longer moves. Callers can therefore read a
 * whole layout and get zeros for everything after a bad value.
 */
#include "calfile/cal_text_reader.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace zr {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <typename Int>
Int narrowed(std::int64_t value, bool& fits) {
  fits = value >= std::numeric_limits<Int>::min() && value <= std::numeric_limits<Int>::max();
  return fits ? static_cast<Int>(value) : Int{0};
}

}  // namespace

std::string_view CalTextReader::skip_to(char c) {
  if (failed_) return {};
  const std::size_t begin = pos_;
  while (pos_ < text_.size()) {
    if (text_[pos_] == c) {
      ++pos_;
      // Returns the skipped text without c and leaves the position just past c.
      return text_.substr(begin, pos_ - 1 - begin);
    }
    // A run of kMaxSkippedRun characters without c fails the reader. Reaching the end without c
    // does not fail, but it consumes the rest of the text.
    if (pos_ - begin == kMaxSkippedRun) {
      failed_ = true;
      return text_.substr(begin, pos_ - begin);
    }
    ++pos_;
  }
  return text_.substr(begin);
}

void CalTextReader::skip_line() {
  if (failed_) return;
  const std::size_t end = text_.find('\n', pos_);
  pos_ = end == std::string_view::npos ? text_.size() : end + 1;
}

void CalTextReader::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

std::int64_t CalTextReader::fail() {
  failed_ = true;
  return 0;
}

bool CalTextReader::read_integer(std::int64_t& value) {
  value = 0;
  if (failed_) return false;
  skip_space();
  std::size_t end = pos_;
  // Scans the extent here so that from_chars sees only an optional sign followed by digits.
  if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
  const std::size_t digits = end;
  while (end < text_.size() && is_digit(text_[end])) ++end;
  if (end == digits) {
    fail();
    return false;
  }
  const std::size_t sign = text_[pos_] == '+' ? 1 : 0;  // from_chars takes '-' only
  const auto result = std::from_chars(text_.data() + pos_ + sign, text_.data() + end, value);
  pos_ = end;
  // Digits beyond the 64-bit range give result_out_of_range. The position still moves past them,
  // and the value becomes 0.
  if (result.ec != std::errc{}) {
    value = fail();
    return false;
  }
  return true;
}

std::int32_t CalTextReader::read_i32() {
  std::int64_t value = 0;
  if (!read_integer(value)) return 0;
  bool fits = false;
  const auto narrow = narrowed<std::int32_t>(value, fits);
  if (!fits) fail();
  return narrow;
}

std::int16_t CalTextReader::read_i16() {
  std::int64_t value = 0;
  if (!read_integer(value)) return 0;
  bool fits = false;
  const auto narrow = narrowed<std::int16_t>(value, fits);
  // Values out of range fail rather than wrap: reading 40000 as i16 gives 0 and a failed reader.
  if (!fits) fail();
  return narrow;
}

std::int64_t CalTextReader::read_i64() {
  std::int64_t value = 0;
  return read_integer(value) ? value : 0;
}

std::uint32_t CalTextReader::read_u32() {
  if (failed_) return 0;
  skip_space();
  // A leading '-' fails at once, even for -0, since the value is unsigned.
  if (pos_ < text_.size() && text_[pos_] == '-') return static_cast<std::uint32_t>(fail());
  std::int64_t value = 0;
  if (!read_integer(value)) return 0;
  bool fits = false;
  const auto narrow = narrowed<std::uint32_t>(value, fits);
  if (!fits) fail();
  return narrow;
}

double CalTextReader::read_double() {
  if (failed_) return 0.0;
  skip_space();
  std::size_t end = pos_;
  if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
  std::size_t mantissa_digits = 0;
  while (end < text_.size() && is_digit(text_[end])) ++end, ++mantissa_digits;
  if (end < text_.size() && text_[end] == '.') {
    ++end;
    while (end < text_.size() && is_digit(text_[end])) ++end, ++mantissa_digits;
  }
  // At least one digit is needed before or after the point. So .5 and 5. are read, while a lone
  // sign, a lone point, inf and nan all fail.
  if (mantissa_digits == 0) return static_cast<double>(fail());
  // An exponent counts only when digits follow it; "1e" is the number 1 followed by "e".
  if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
    if (exponent < text_.size() && is_digit(text_[exponent])) {
      end = exponent;
      while (end < text_.size() && is_digit(text_[end])) ++end;
    }
  }
  const std::size_t sign = text_[pos_] == '+' ? 1 : 0;
  double value = 0.0;
  const auto result = std::from_chars(text_.data() + pos_ + sign, text_.data() + end, value);
  pos_ = end;
  // An exponent that overflows, such as 1e999, fails here because from_chars reports it as out of
  // range.
  if (result.ec != std::errc{}) return static_cast<double>(fail());
  return value;
}

char CalTextReader::read_char() {
  if (failed_) return '\0';
  skip_space();
  // Whitespace is skipped first, so none of the five version characters read by read_header can be
  // a space.
  if (pos_ >= text_.size()) return static_cast<char>(fail());
  return text_[pos_++];
}

}  // namespace zr
