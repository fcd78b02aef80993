/*
 * Tests the endpoint classes against RecordingDriver, which completes every request at once and
 * records its code, input bytes and output buffer. last_header decodes the transfer header at the
 * front of the latest call's input. Control transfers carry their data behind that header in one
 * buffered request, while bulk IN in direct mode passes the caller's own buffer as output. The
 * final test switches to the simulated driver under a fake clock to check the abort on timeout.
 */
#include "bus/usb/usb_endpoint.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bus/usb/transfer_header.hpp"
#include "bus/usb/usb_device.hpp"
#include "platform/clock.hpp"
#include "platform/le_codec.hpp"
#include "sim/usb/sim_usb_driver.hpp"

namespace zr::usb {
namespace {

// Completes every request at once and keeps what it was handed, so the tests can read the
// header and see which buffer the driver was given.
class RecordingDriver final : public UsbDriver {
 public:
  // The input is copied at call time, while the output is kept only as pointer and size, so tests
  // can check which buffer the driver was given.
  struct Call {
    std::uint32_t code;
    std::vector<std::uint8_t> input;
    const std::uint8_t* output;
    std::size_t output_size;
  };
  std::vector<std::string> enumerate(DeviceClass) override { return {}; }
  DriverHandle open(std::string_view, DriverError&) override { return 1; }
  bool close(DriverHandle, DriverError&) override { return true; }
  bool request(DriverHandle, std::uint32_t code, std::span<std::uint8_t> buffer,
               std::uint32_t& returned, DriverError&) override {
    // Reports the whole buffer as returned.
    calls.push_back({code, {buffer.begin(), buffer.end()}, buffer.data(), buffer.size()});
    returned = static_cast<std::uint32_t>(buffer.size());
    return true;
  }
  Submission submit(DriverHandle, std::uint32_t code, std::span<std::uint8_t> input,
                    std::span<std::uint8_t> output) override {
    calls.push_back({code, {input.begin(), input.end()}, output.data(), output.size()});
    std::uint32_t bytes = static_cast<std::uint32_t>(output.size());
    // For control and buffered transfers, the bytes after data_offset are filled with 0xA0, 0xA1,
    // … and the whole input size is reported. Four data bytes thus read back as A0 A1 A2 A3. Other
    // codes report the output size.
    if (code == kRequestControlTransfer || code == kRequestBufferedTransfer) {
      const auto header = decode_header(input);
      for (std::size_t i = header->data_offset; i < input.size(); ++i) {
        input[i] = static_cast<std::uint8_t>(0xA0 + i - header->data_offset);
      }
      bytes = static_cast<std::uint32_t>(input.size());
    }
    return Submission{DriverError::kNone, std::make_unique<Done>(bytes)};
  }
  std::vector<Call> calls;

 private:
  struct Done final : PendingRequest {
    explicit Done(std::uint32_t b) : bytes(b) {}
    // Always signalled at once, so no test waits here.
    WaitResult wait(std::optional<std::chrono::milliseconds>) override {
      return WaitResult::kSignalled;
    }
    bool result(std::uint32_t& returned) override {
      returned = bytes;
      return true;
    }
    std::uint32_t bytes;
  };
};

class EndpointTest : public ::testing::Test {
 protected:
  // Handle 1 stands for an open device; tests set kInvalidHandle to model a closed one.
  std::shared_ptr<DriverLink> link_ = std::make_shared<DriverLink>(DriverLink{&driver_, 1});
  RecordingDriver driver_;

  TransferHeader last_header() const { return *decode_header(driver_.calls.back().input); }
};

TEST_F(EndpointTest, ControlTimeoutIsRoundedIntoWholeSecondsOfTheHeader) {
  struct Case {
    std::uint32_t ms;
    std::uint32_t seconds;
  };
  // A nonzero timeout under one second becomes 1 s (500 and 999 ms), larger ones are truncated
  // (2500 ms gives 2 s) and 0 stays 0.
  for (const Case c : {Case{500, 1}, Case{0, 0}, Case{2500, 2}, Case{999, 1}, Case{1000, 1}}) {
    UsbControlEndpoint control(link_);
    control.set_timeout_ms(c.ms);
    std::vector<std::uint8_t> data(4, 0x11);
    std::uint32_t length = 4;
    ASSERT_TRUE(control.write(data.data(), length));
    EXPECT_EQ(last_header().timeout_s, c.seconds) << c.ms << " ms";
  }
}

TEST_F(EndpointTest, ControlInIsBufferedBehindTheHeaderAndDeliveredToTheCaller) {
  UsbControlEndpoint control(link_);
  control.request_type = kRequestTypeClass;
  control.request = 0x81;
  control.value = 4;
  std::vector<std::uint8_t> data(4, 0);
  std::uint32_t length = 4;
  ASSERT_TRUE(control.read(data.data(), length));
  const TransferHeader header = last_header();
  EXPECT_EQ(driver_.calls.back().code, kRequestControlTransfer);
  // Reading sets the IN direction, so the class request type appears as 0xA0 in the header.
  EXPECT_EQ(header.request_type, 0xA0);
  EXPECT_EQ(header.request, 0x81);
  EXPECT_EQ(header.value, 4);
  EXPECT_EQ(header.length, 4);
  EXPECT_EQ(header.data_offset, kTransferHeaderSize);
  EXPECT_EQ(header.data_length, 4u);
  EXPECT_EQ(length, 4u);
  // The bytes written behind the header by RecordingDriver must be copied back into the caller's
  // buffer.
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
}

TEST_F(EndpointTest, BulkInDirectModeHandsTheCallersBufferToTheDriver) {
  UsbBulkEndpoint bulk(link_, EndpointDescriptor{7, 5, 0x81, 0x02, 0x0200, 0});
  std::vector<std::uint8_t> data(1000, 0);
  std::uint32_t length = 1000;
  ASSERT_TRUE(bulk.transfer(data.data(), length));
  const auto& call = driver_.calls.back();
  EXPECT_EQ(call.code, kRequestDirectTransfer);
  EXPECT_EQ(call.input.size(), kTransferHeaderSize);
  // Direct mode sends only the header as input, with data_offset 0, and hands the caller's buffer
  // itself as output, so no copy is made.
  EXPECT_EQ(call.output, data.data());
  EXPECT_EQ(last_header().endpoint, 0x81);
  EXPECT_EQ(last_header().data_offset, 0u);
  EXPECT_EQ(length, 1000u);
}

TEST_F(EndpointTest, MaxPacketSizeCountsTransactionsBurstsAndIsochronousMultiplier) {
  struct Case {
    const char* name;
    EndpointDescriptor descriptor;
    std::optional<CompanionDescriptor> companion;
    std::uint32_t expected;
  };
  // Bulk 512 with burst 15 gives 512 × 16 = 8192. For wMaxPacketSize 0x1400, the low 11 bits give
  // 1024 and bits 11–12 give 2, so 1024 × 3 = 3072. The SuperSpeed isochronous case multiplies by
  // burst + 1 and mult + 1.
  const Case cases[] = {
      {"bulk 512", {7, 5, 0x81, 0x02, 0x0200, 0}, std::nullopt, 512},
      {"bulk 512 burst 15",
       {7, 5, 0x81, 0x02, 0x0200, 0},
       CompanionDescriptor{6, 0x30, 15, 0, 0},
       8192},
      {"high-bandwidth isochronous", {7, 5, 0x82, 0x01, 0x1400, 1}, std::nullopt, 3072},
      {"SuperSpeed isochronous, burst 2, mult 3",
       {7, 5, 0x82, 0x05, 0x0400, 1},
       CompanionDescriptor{6, 0x30, 1, 2, 0},
       1024 * 2 * 3},
      {"interrupt 64", {7, 5, 0x83, 0x03, 0x0040, 4}, std::nullopt, 64},
  };
  for (const Case& c : cases) {
    auto endpoint = make_endpoint(link_, c.descriptor, c.companion ? &*c.companion : nullptr);
    EXPECT_EQ(endpoint->max_packet_size(), c.expected) << c.name;
    EXPECT_EQ(endpoint->timeout_ms(), kDefaultEndpointTimeoutMs) << c.name;
  }
}

TEST_F(EndpointTest, TransferOnAClosedDeviceNeverReachesTheDriver) {
  UsbControlEndpoint control(link_);
  UsbBulkEndpoint bulk(link_, EndpointDescriptor{7, 5, 0x01, 0x02, 0x0200, 0});
  // An invalid handle makes the calls fail or do nothing before any driver call. write and
  // transfer fail with length 0, abort has nothing to cancel and returns true, and reset_pipe
  // fails.
  link_->handle = kInvalidHandle;
  std::vector<std::uint8_t> data(16, 0);
  std::uint32_t length = 16;
  EXPECT_FALSE(control.write(data.data(), length));
  EXPECT_EQ(length, 0u);
  length = 16;
  EXPECT_FALSE(bulk.transfer(data.data(), length));
  EXPECT_TRUE(bulk.abort());
  EXPECT_FALSE(bulk.reset_pipe());
  EXPECT_TRUE(driver_.calls.empty());
}

TEST(EndpointTimeout, TransferPastItsTimeoutIsAbortedAndReportsCancelledWithWhatMoved) {
  FakeClock clock;
  ScopedClock scoped(clock);
  sim::SimUsbDriver driver;
  auto device = std::make_shared<sim::VirtualUsbDevice>(std::make_shared<sim::InstrumentModel>());
  driver.attach(DeviceClass::kInstrument, device);
  UsbDevice usb(DeviceClass::kInstrument, driver);
  ASSERT_TRUE(usb.open(0));
  // Bulk OUT hangs after 100 bytes have moved. With a 2000 ms timeout on the fake clock, the
  // transfer is aborted within 2000–2100 ms and reports kNtCancelled with those 100 bytes, and no
  // stream block reaches the model.
  device->add_fault({sim::kSimBulkOut, std::nullopt, sim::UsbFaultKind::kHang, 100});
  UsbEndpoint* out = usb.bulk_out();
  out->set_timeout_ms(2000);
  std::vector<std::uint8_t> data(512, 1);
  std::uint32_t length = 512;
  EXPECT_FALSE(out->transfer(data.data(), length));
  EXPECT_EQ(out->nt_status(), kNtCancelled);
  EXPECT_EQ(length, 100u);
  EXPECT_EQ(out->bytes_transferred(), 100u);
  EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(2000));
  EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(2100));
  EXPECT_TRUE(device->model().stream_blocks().empty());
}

}  // namespace
}  // namespace zr::usb
