#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zr::testing {

TempFolder::TempFolder(std::string_view prefix) {
  // temp_directory_path() honours $TMPDIR.
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Without its own folder a test would write wherever it runs: stop here.
    std::fprintf(stderr, "cannot make a temporary folder from %s\n", pattern.c_str());
    std::abort();
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::file(std::string_view name) const {
  // Joined as text: an absolute name stays inside the folder too.
  return path_ + "/" + std::string(name);
}

std::string TempFolder::write(std::string_view name, std::string_view contents) const {
  const std::filesystem::path target = file(name);
  std::error_code ignored;
  std::filesystem::create_directories(target.parent_path(), ignored);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << target;
  return target.string();
}

std::string TempFolder::write(std::string_view name, std::span<const std::uint8_t> bytes) const {
  return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zr::testing
