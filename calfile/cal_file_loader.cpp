/*
 * Opens an instrument's calibration file by path and reads it whole into a byte vector capped at
 * kMaxCalFileBytes. It falls back to the default uid's file only when the own file does not open.
 * A file that opens but cannot be read fails without trying the default, and data is then left
 * empty.
 */
#include "calfile/cal_file_loader.hpp"

#include <cstdio>
#include <memory>

namespace zr {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads the whole file; false when it is unreadable or too large.
bool read_whole(std::FILE* file, std::vector<std::uint8_t>& data) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file);
  // Checking the size before resize keeps an oversized or unmeasurable file from causing a large
  // allocation.
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxCalFileBytes) return false;
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  data.resize(static_cast<std::size_t>(size));
  // An empty file counts as a successful empty read, and fread is not called.
  if (size == 0) return true;
  return std::fread(data.data(), 1, data.size(), file) == data.size();
}

}  // namespace

CalFileLoad load_cal_file(std::int16_t model, CalFileKind kind, std::uint64_t uid,
                          std::vector<std::uint8_t>& data) {
  data.clear();
  CalFileLoad result{kCalLoadOwn, CalFileSource::kOwn};
  File file(std::fopen(cal_file_path(model, kind, uid).c_str(), "rb"));
  if (!file) {
    result = {kCalLoadDefault, CalFileSource::kDefault};
    file.reset(std::fopen(cal_file_path(model, kind, kDefaultCalUid).c_str(), "rb"));
  }
  if (!file || !read_whole(file.get(), data)) {
    data.clear();
    return {kCalLoadFailed, CalFileSource::kNone};
  }
  return result;
}

}  // namespace zr
