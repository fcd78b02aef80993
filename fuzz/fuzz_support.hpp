#pragma once
// Small pieces the fuzz targets share: a scratch folder for targets whose parser reads a file,
// and a cursor that splits one fuzz input into the pieces a target needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace zr::fuzz {

// A folder made once per process under /tmp and left to the system's cleaning of /tmp: libFuzzer
// ends the process with exit(), so a destructor would not run reliably anyway.
inline const std::string& scratch_folder() {
  static const std::string kFolder = [] {
    char name[] = "/tmp/zr-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return kFolder;
}

inline void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes fixed-size values and NUL-separated pieces off the front of the input; an exhausted
// cursor yields zeros and empty pieces.
class InputCursor {
 public:
  InputCursor(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  std::uint8_t u8() {
    if (rest_.empty()) return 0;
    const std::uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16() | (std::uint32_t{u16()} << 16)); }

  // Up to the next NUL (dropped) or the end.
  std::string_view piece() {
    const auto* begin = reinterpret_cast<const char*>(rest_.data());
    std::size_t n = 0;
    while (n < rest_.size() && rest_[n] != 0) ++n;
    const std::string_view text(begin, n);
    rest_ = rest_.subspan(n < rest_.size() ? n + 1 : n);
    return text;
  }
  std::span<const std::uint8_t> take(std::size_t count) {
    const std::size_t n = count < rest_.size() ? count : rest_.size();
    const auto out = rest_.first(n);
    rest_ = rest_.subspan(n);
    return out;
  }
  std::span<const std::uint8_t> rest() {
    const auto out = rest_;
    rest_ = {};
    return out;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace zr::fuzz
