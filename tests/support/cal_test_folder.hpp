#pragma once
// A temporary folder with a CalFile/ subfolder, installed as the calibration base folder for the
// lifetime of the object. Never the build folder: every test gets its own, removed afterwards.
#include <filesystem>
#include <string>
#include <string_view>

#include "calfile/cal_folder.hpp"
#include "tests/support/temp_folder.hpp"

namespace zr::testing {

class CalTestFolder {
 public:
  CalTestFolder() : scoped_(folder_.path()) { std::filesystem::create_directories(cal_dir()); }
  CalTestFolder(const CalTestFolder&) = delete;
  CalTestFolder& operator=(const CalTestFolder&) = delete;

  std::filesystem::path base() const { return folder_.path(); }
  std::filesystem::path cal_dir() const { return base() / kCalFolderName; }

  // Writes a file of CalFile/ byte for byte.
  void write(const std::string& name, std::string_view content) const {
    folder_.write((std::filesystem::path(kCalFolderName) / name).string(), content);
  }
  void write_limits(std::string_view content) const { write(kLimitsFileName, content); }
  void remove(const std::string& name) const { std::filesystem::remove(cal_dir() / name); }

 private:
  TempFolder folder_{"zr-cal"};
  ScopedCalBaseFolder scoped_;
};

}  // namespace zr::testing
