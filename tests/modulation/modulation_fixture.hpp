#pragma once
// A context on a recording bus that answers the identity query, the test-double libraries the
// binding can be pointed at, and copies of the library in temporary folders.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "modulation/waveform_binding.hpp"
#include "tests/modulation/waveform_double.hpp"
#include "tests/support/recording_bus.hpp"
#include "tests/support/temp_folder.hpp"
#include "zr_api.h"

namespace zr::testing {

inline constexpr std::uint64_t kUidLow = 0x1122334455667788u;
inline constexpr std::uint32_t kUidHigh = 0xAABBCCDDu;
inline constexpr std::uint16_t kModel = 132;

// One loaded instance of a double, reached through the same file the binding loads.
class DoubleLibrary {
 public:
  explicit DoubleLibrary(const std::string& file) {
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << ::dlerror();
    if (handle_ == nullptr) return;
    auto entry =
        reinterpret_cast<DoubleControlEntry>(::dlsym(handle_, "waveform_double_control"));
    EXPECT_NE(entry, nullptr);
    if (entry != nullptr) control_ = entry();
    if (control_ != nullptr) control_->reset();
  }
  ~DoubleLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  DoubleLibrary(const DoubleLibrary&) = delete;
  DoubleLibrary& operator=(const DoubleLibrary&) = delete;

  DoubleControl& control() { return *control_; }
  bool loaded() const { return control_ != nullptr; }

 private:
  void* handle_ = nullptr;
  DoubleControl* control_ = nullptr;
};

// Copies the waveform library of from_folder into folder: a file no test has loaded yet.
inline void copy_waveform_library(const TempFolder& folder, const std::string& from_folder) {
  std::filesystem::copy_file(from_folder + "/" + kWaveformLibraryName,
                             folder.file(kWaveformLibraryName));
}

class ModulationFixture : public ::testing::Test {
 protected:
  ModulationFixture() {
    rc_.bus->query_handler = [](std::span<const std::uint8_t>) {
      BusReply reply;
      reply.bytes.assign(128, 0);
      for (int i = 0; i < 8; ++i) reply.bytes[i] = static_cast<std::uint8_t>(kUidLow >> (8 * i));
      reply.bytes[8] = static_cast<std::uint8_t>(kModel);
      reply.bytes[9] = static_cast<std::uint8_t>(kModel >> 8);
      for (int i = 0; i < 4; ++i) {
        reply.bytes[76 + i] = static_cast<std::uint8_t>(kUidHigh >> (8 * i));
      }
      return reply;
    };
  }

  DeviceContext** device() { return &handle_; }
  RecordingBus& bus() { return *rc_.bus; }

  RecordingContext rc_;
  DeviceContext* handle_ = &rc_.context;
};

// A fixture bound to the full double through an injected folder.
class BoundFixture : public ModulationFixture {
 protected:
  BoundFixture() : folder_(ZR_FULL_DOUBLE_DIR), library_(std::string(ZR_FULL_DOUBLE_DIR) + "/" +
                                                         kWaveformLibraryName) {}
  void SetUp() override {
    ASSERT_TRUE(library_.loaded());
    ASSERT_EQ(mod_open(device(), nullptr), ZR_OK);
  }
  DoubleControl& lib() { return library_.control(); }

  ScopedWaveformLibraryFolder folder_;
  DoubleLibrary library_;
};

}  // namespace zr::testing
