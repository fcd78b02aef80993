#pragma once
// A private folder for one test under $TMPDIR (or /tmp), removed with everything in it when the
// object goes. Tests never write into the build or source tree.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zr::testing {

class TempFolder {
 public:
  // The prefix only helps to tell leftovers apart; the rest of the name is random.
  explicit TempFolder(std::string_view prefix = "zr-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of name inside the folder (name may contain subfolders).
  std::string file(std::string_view name) const;

  // Write name byte for byte (binary, so CR bytes stay), making its subfolders first; return its
  // path. A failed write fails the test.
  std::string write(std::string_view name, std::string_view contents) const;
  std::string write(std::string_view name, std::span<const std::uint8_t> bytes) const;

 private:
  std::string path_;
};

}  // namespace zr::testing
