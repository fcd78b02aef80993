#include "platform/paths.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zr {
namespace {

TEST(Paths, ExecutableDirIsTheFolderOfThisTest) {
  const std::string folder = executable_dir();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(::access(join_path(folder, "platform_tests").c_str(), X_OK), 0);
  // Statically linked into the test, the library code lives in the executable itself.
  EXPECT_EQ(module_dir(), folder);
}

// The loader keeps a relative name as it was given; the folder must still be the absolute one,
// wherever the working directory is later.
TEST(Paths, ModuleDirOfALibraryOpenedByARelativePathIsAbsolute) {
  const std::string folder = executable_dir();
  char* saved = ::getcwd(nullptr, 0);
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  void* module = ::dlopen("probe/libmodule_dir_probe.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_EQ(::chdir("/"), 0);
  ASSERT_NE(module, nullptr) << ::dlerror();
  using Probe = const char* (*)();
  auto probe = reinterpret_cast<Probe>(::dlsym(module, "probe_module_dir"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(std::string(probe()), folder + "/probe");
  ::dlclose(module);
  EXPECT_EQ(::chdir(saved), 0);
  std::free(saved);
}

TEST(Paths, JoinPathAddsOneSeparator) {
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("", "b"), "b");
}

}  // namespace
}  // namespace zr
