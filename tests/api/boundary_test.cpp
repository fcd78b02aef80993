// The C boundary: an exception thrown by a service reaches the caller as ZR_INTERNAL_ERROR with
// its message kept (in the context, or for the calling thread when there is none), a missing
// handle is ZR_INVALID_HANDLE without running the service, and nothing thrown crosses.
#include "api/boundary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_bus.hpp"
#include "zr_api.h"

namespace zr::api {
namespace {

using testing::RecordingContext;

// A thrown type that does not derive from std::exception, so the boundary has to catch it with no
// message to keep.
struct NotAStdException {};

// Declared with a status return type so that a lambda whose only statement returns this call
// deduces std::int32_t, the type the boundary expects. It never actually returns.
std::int32_t throws_runtime_error(const char* message) { throw std::runtime_error(message); }

class BoundaryTest : public ::testing::Test {
 protected:
  // The failure is recorded on the thread that builds the fixture, which is the thread every test
  // body runs on. Tests that expect "earlier" afterwards are checking that a call left the thread
  // record alone.
  BoundaryTest() {
    // A known thread failure, so that a test sees whether a call touched it.
    (void)call_without_context([]() -> std::int32_t { throw std::runtime_error("earlier"); });
  }

  RecordingContext rc_;
  // The exports take a device handle as a DeviceContext**, so the fixture keeps a pointer variable
  // to the recording context and hands out its address.
  DeviceContext* variable_ = &rc_.context;
  DeviceContext** device_ = &variable_;
  // A channel handle pairs the device handle with channel index 0. A call through it resolves to
  // the same context as device_.
  ChannelHandle channel_{device_, 0};
};

TEST_F(BoundaryTest, ExceptionOnAContextIsTheInternalErrorWithItsMessageKeptInThatContext) {
  EXPECT_EQ(call(device_, [](DeviceContext&) { return throws_runtime_error("bus gone"); }),
            ZR_INTERNAL_ERROR);
  EXPECT_EQ(rc_.context.last_error, "bus gone");
  EXPECT_EQ(last_error(device_), "bus gone");

  // The exception is thrown through the channel handle, yet its message lands in the device
  // context's last error. The thread record stays "earlier" because a context was found.
  EXPECT_EQ(call(&channel_,
                 [](DeviceContext&) -> std::int32_t { throw std::length_error("list too long"); }),
            ZR_INTERNAL_ERROR);
  EXPECT_EQ(last_error(device_), "list too long");
  EXPECT_EQ(thread_last_failure(), "earlier");
}

TEST_F(BoundaryTest, ExceptionWithoutAContextIsKeptForTheCallingThreadOnly) {
  EXPECT_EQ(call_without_context([] { return throws_runtime_error("open failed"); }),
            ZR_INTERNAL_ERROR);
  EXPECT_EQ(thread_last_failure(), "open failed");
  // With no handle, last_error falls back to the calling thread's record.
  EXPECT_EQ(last_error(nullptr), "open failed");
  // With no context to hold the message, the fixture's context is never written.
  EXPECT_EQ(rc_.context.last_error, "");

  std::string seen_by_worker_before;
  std::string seen_by_worker_after;
  // The worker sees an empty record before it fails, and afterwards only its own message. The main
  // thread still reads "open failed", so each thread keeps its own record.
  std::thread worker([&] {
    seen_by_worker_before = thread_last_failure();
    (void)call_without_context([] { return throws_runtime_error("worker failed"); });
    seen_by_worker_after = thread_last_failure();
  });
  worker.join();
  EXPECT_EQ(seen_by_worker_before, "");
  EXPECT_EQ(seen_by_worker_after, "worker failed");
  EXPECT_EQ(thread_last_failure(), "open failed");
}

TEST_F(BoundaryTest, ExceptionThatIsNoStdExceptionIsKeptAsAnUnknownOne) {
  EXPECT_EQ(call(device_, [](DeviceContext&) -> std::int32_t { throw NotAStdException{}; }),
            ZR_INTERNAL_ERROR);
  // Both a plain struct and an int end up as kUnknownFailure, whether they are stored in the
  // context or for the thread.
  EXPECT_EQ(last_error(device_), kUnknownFailure);
  EXPECT_EQ(call_without_context([]() -> std::int32_t { throw 42; }), ZR_INTERNAL_ERROR);
  EXPECT_EQ(thread_last_failure(), kUnknownFailure);
}

TEST_F(BoundaryTest, StatusOfAServicePassesThroughAndLeavesTheLastErrorAsItWas) {
  rc_.context.last_error = "before";
  // Non-zero statuses are included to show that any returned status passes through unchanged. Only
  // a thrown exception becomes ZR_INTERNAL_ERROR and rewrites the last error.
  for (const std::int32_t status :
       std::vector<std::int32_t>{ZR_OK, ZR_CLAMPED, ZR_TRANSPORT_FAILED, ZR_MOD_NO_LIBRARY}) {
    EXPECT_EQ(call(device_, [&](DeviceContext&) { return status; }), status);
    EXPECT_EQ(call_without_context([&] { return status; }), status);
  }
  EXPECT_EQ(rc_.context.last_error, "before");
  EXPECT_EQ(thread_last_failure(), "earlier");
}

TEST_F(BoundaryTest, MissingHandleOrContextIsTheInvalidHandleAndRunsNothing) {
  // Five shapes of missing handle: a null device handle, a device handle pointing at a null
  // context, a null channel handle, a channel without a device handle, and a channel whose device
  // handle points at null.
  DeviceContext* no_context = nullptr;
  const ChannelHandle without_device{nullptr, 0};
  const ChannelHandle without_context{&no_context, 0};
  bool ran = false;
  const auto service = [&](DeviceContext&) {
    ran = true;
    return ZR_OK;
  };
  // The static_casts choose between the device-handle and channel-handle overloads of call for a
  // bare nullptr.
  EXPECT_EQ(call(static_cast<DeviceContext**>(nullptr), service), ZR_INVALID_HANDLE);
  EXPECT_EQ(call(&no_context, service), ZR_INVALID_HANDLE);
  EXPECT_EQ(call(static_cast<const ChannelHandle*>(nullptr), service), ZR_INVALID_HANDLE);
  EXPECT_EQ(call(&without_device, service), ZR_INVALID_HANDLE);
  EXPECT_EQ(call(&without_context, service), ZR_INVALID_HANDLE);
  // The service never ran for any of the five, so handle checks come before the service is
  // invoked.
  EXPECT_FALSE(ran);
}

// Through a real export: the bus throws while the query is under way.
TEST_F(BoundaryTest, ExportReportsAServiceExceptionAsTheInternalErrorAndKeepsItsMessage) {
  // The recording bus throws from inside the query handler, so the exception leaves the export's
  // own service code and is caught only at the boundary.
  rc_.bus->query_handler = [](std::span<const std::uint8_t>) -> testing::BusReply {
    throw std::runtime_error("reply reader broke");
  };
  float celsius = 0.0f;
  EXPECT_EQ(device_query_temperature(device_, &celsius), ZR_INTERNAL_ERROR);
  EXPECT_EQ(last_error(device_), "reply reader broke");
  EXPECT_EQ(thread_last_failure(), "earlier");
}

// One export of each section with its handle missing: the status each has always returned.
TEST(BoundaryExports, MissingHandlesGiveTheStatusEachExportHasAlwaysReturned) {
  DeviceContext* no_context = nullptr;
  ChannelHandle no_channel{&no_context, 0};
  AmParams am{};
  AmParams am_out{};
  double frequency = 0.0;
  float level = 0.0f;
  // Each export gets its handle as either nullptr or a pointer to a null context. The name goes
  // with the status so a failing case can be identified.
  const std::vector<std::pair<const char*, std::function<std::int32_t()>>> cases = {
      {"channel_start", [&] { return channel_start(nullptr); }},
      {"tx_config_playback",
       [&] { return tx_config_playback(&no_channel, nullptr, nullptr, nullptr, 1); }},
      {"tx_clear_waveform", [&] { return tx_clear_waveform(&no_context); }},
      {"tx_query_ffm", [&] { return tx_query_ffm(&no_channel, &frequency, &level); }},
      {"device_open_eth",
       [&] { return device_open_eth(nullptr, EthParams{}, nullptr, nullptr, nullptr); }},
      {"device_close", [&] { return device_close(&no_context); }},
      {"device_preset", [&] { return device_preset(nullptr); }},
      {"device_config_fan", [&] { return device_config_fan(&no_context, 0, 0.0f); }},
      {"device_download_caldata", [&] { return device_download_caldata(nullptr, 1); }},
      {"cal_device_open", [&] { return cal_device_open(nullptr, nullptr, nullptr); }},
      {"cal_config_ffm", [&] { return cal_config_ffm(&no_context, 1e9, 0.0f); }},
      {"device_update_fpga_firmware",
       [&] { return device_update_fpga_firmware("image.jic", 0, nullptr); }},
      {"mod_open", [&] { return mod_open(&no_context, nullptr); }},
      {"mod_config_am", [&] { return mod_config_am(nullptr, &am, &am_out); }},
      {"mod_generate_stream",
       [&] { return mod_generate_stream(&no_context, 0, nullptr, nullptr, nullptr); }},
  };
  for (const auto& [name, export_call] : cases) {
    EXPECT_EQ(export_call(), ZR_INVALID_HANDLE) << name;
  }
  // The USB list takes no handle: without a count it lists nothing and succeeds.
  EXPECT_EQ(device_list_usb(nullptr, nullptr), ZR_OK);
}

// The void init calls write the defaults whatever the handle, and nothing escapes them.
TEST(BoundaryExports, InitCallsWriteTheDefaultsWithoutAContext) {
  DeviceContext* no_context = nullptr;
  AmParams am{};
  // mod_init_am writes its defaults even when the handle is nullptr; depth becomes 50.
  mod_init_am(nullptr, &am);
  EXPECT_EQ(am.depth, 50.0);
  OfdmParams ofdm{};
  // ofdm_value is preset to 7.5 and still reads 7.5 after the init, which shows the init leaves
  // that field as it was while setting size to 64.
  ofdm.ofdm_value = 7.5;
  mod_init_ofdm(&no_context, &ofdm);
  EXPECT_EQ(ofdm.ofdm_value, 7.5);
  EXPECT_EQ(ofdm.size, 64);
}

}  // namespace
}  // namespace zr::api
