// A shared module that reports the folder module_dir() finds for it.
#include <string>

#include "platform/paths.hpp"

extern "C" __attribute__((visibility("default"))) const char* probe_module_dir() {
  static std::string folder;
  folder = zr::module_dir();
  return folder.c_str();
}
