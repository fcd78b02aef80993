/*
 * Finds the folder of the running executable and of the loaded module that holds this code, and
 * joins a folder with a file name. module_dir first asks the dynamic loader for the module's file
 * name, and uses it only when it is absolute. Next it looks up the /proc/self/maps entry that
 * contains module_dir's own address. As a last step it falls back to the executable's folder. Each
 * candidate is canonicalised with realpath before its parent folder is taken, and an empty string
 * marks failure throughout.
 */
#include "platform/paths.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace zr {
namespace {

// Keeps everything before the last slash: "/opt/x/lib.so" gives "/opt/x", "/lib.so" gives "/" so
// the root is not lost, and a bare name gives an empty string.
std::string parent_folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The absolute path of the file mapped at address, from /proc/self/maps: the loader keeps the
// name it was given, which is relative when the library was opened by a relative path.
std::string mapped_file_of(const void* address) {
  const auto target = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // start-end perms offset dev inode path; only the path holds a '/'.
    std::size_t parsed = 0;
    std::uintptr_t start = 0, end = 0;
    try {
      // stoull stops at the '-' and reports its position in parsed; a line that does not start
      // with a hex number throws and is skipped by the catch below.
      start = std::stoull(line, &parsed, 16);
      if (parsed >= line.size() || line[parsed] != '-') continue;
      end = std::stoull(line.substr(parsed + 1), nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    // The end address of a mapping is exclusive, so an address equal to end belongs to the next
    // mapping.
    if (target < start || target >= end) continue;
    const auto slash = line.find('/');
    if (slash == std::string::npos) return {};
    std::string path = line.substr(slash);
    const std::string deleted = " (deleted)";
    // The kernel appends " (deleted)" to a removed file's name; stripping it leaves the bare path,
    // while a path made only of that suffix is kept as it is.
    if (path.size() > deleted.size() && path.ends_with(deleted))
      path.resize(path.size() - deleted.size());
    return path;
  }
  return {};
}

std::string resolved_folder(const std::string& file) {
  // With a null buffer realpath allocates the result, so it is freed once the parent has been
  // copied out; resolving symlinks gives the folder of the real file.
  char* resolved = ::realpath(file.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string folder = parent_folder(resolved);
  std::free(resolved);
  return folder;
}

}  // namespace

std::string executable_dir() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink returns the byte count without terminating the buffer, so the string is built from
  // length; failure or an empty result yields an empty folder.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return parent_folder(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

std::string module_dir() {
  const auto* self = reinterpret_cast<const void*>(&module_dir);
  Dl_info info{};
  if (::dladdr(self, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/') {
    std::string folder = resolved_folder(info.dli_fname);
    if (!folder.empty()) return folder;
  }
  const std::string mapped = mapped_file_of(self);
  if (!mapped.empty()) {
    std::string folder = resolved_folder(mapped);
    if (!folder.empty()) return folder;
  }
  // When neither route yields a folder, the executable's folder is returned, which may itself be
  // empty.
  return executable_dir();
}

std::string join_path(const std::string& folder, const std::string& name) {
  // An empty folder returns the name unchanged, giving a relative path; a trailing slash is not
  // doubled, so "/" and "x" give "/x".
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace zr
