/*
 * Drives bus_usb against virtual instruments on a simulated USB driver and checks what reaches
 * each device. The fixture's attach() builds an instrument model with a chosen controller firmware
 * version, plus USB descriptors made from a serial, vendor, product and release. opened() then
 * opens bus 0 on the fixture's own instrument, and requests_of() filters the control requests that
 * device recorded. The tests cover device numbering across the instrument and bus-controller
 * classes, the bus information filled on open, and framed writes, reads and queries with their
 * status mapping. They also cover identity and bus firmware writes, streaming and its stop, and
 * device listing.
 */
#include "bus/bus_usb.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/le_codec.hpp"
#include "sim/usb/sim_usb_driver.hpp"

namespace zr {
namespace {

using usb::DeviceClass;
using Bytes = std::vector<std::uint8_t>;

// Keeps model and device together so a test can inspect both what the model processed and the raw
// requests the device saw.
struct Instrument {
  std::shared_ptr<sim::InstrumentModel> model;
  std::shared_ptr<sim::VirtualUsbDevice> device;
};

// Virtual instruments of both classes behind one simulated driver.
class BusUsbTest : public ::testing::Test {
 protected:
  // Each call adds one more device of the given class to driver_, after those attached before.
  Instrument attach(DeviceClass device_class, std::string serial = "131_0000abcd0123456789abcdef",
                    std::uint16_t vendor = 0x5A52, std::uint16_t product = 0x0001,
                    std::uint16_t release = 0x0100, std::uint32_t firmware = 0x00010203) {
    sim::ModelConfig config = sim::default_model_config();
    // This becomes the controller firmware version bus_usb reads on open; the open tests show the
    // open notice starting at 0x3701.
    config.bus_info.firmware_version = firmware;
    auto model = std::make_shared<sim::InstrumentModel>(config);
    sim::UsbIdentity identity = sim::identity_of(*model);
    identity.vendor = vendor;
    identity.product = product;
    identity.release = release;
    identity.serial = std::move(serial);
    auto device =
        std::make_shared<sim::VirtualUsbDevice>(model, sim::instrument_descriptors(identity));
    driver_.attach(device_class, device);
    return {model, device};
  }
  Instrument attach_controller(std::uint16_t product, std::string serial = "abc") {
    // Controllers share one vendor and differ by product; in the numbering test only product
    // 0x00F0 is counted and the others are skipped.
    return attach(DeviceClass::kBusController, std::move(serial), 0x04B4, product);
  }
  // An opened bus on the one instrument attached here.
  bus_usb& opened() {
    // Attaches the default instrument only if the test has not set its own; each call replaces
    // bus_ with a fresh bus numbered 0 and opens it.
    if (!instrument_.device) instrument_ = attach(DeviceClass::kInstrument);
    bus_ = std::make_unique<bus_usb>(0, driver_);
    EXPECT_EQ(bus_->open(), ZR_OK);
    return *bus_;
  }
  std::vector<sim::UsbControlRecord> requests_of(std::uint8_t request) const {
    std::vector<sim::UsbControlRecord> found;
    for (const auto& r : instrument_.device->requests()) {
      if (r.setup.request == request) found.push_back(r);
    }
    return found;
  }

  sim::SimUsbDriver driver_;
  Instrument instrument_;
  std::unique_ptr<bus_usb> bus_;
};

TEST_F(BusUsbTest, NumberingRunsOverBothClassesAndSkipsForeignControllers) {
  // Bus numbers count accepted devices of both classes in attach order: 0 and 1 are the
  // instruments, 2 the accepted controller, 3 nothing.
  Instrument first0 = attach(DeviceClass::kInstrument);
  Instrument first1 = attach(DeviceClass::kInstrument);
  Instrument foreign0 = attach_controller(0x0001);
  Instrument accepted = attach_controller(0x00F0);
  Instrument foreign2 = attach_controller(0x0002);

  bus_usb third(2, driver_);
  EXPECT_EQ(third.open(), ZR_OK);
  ASSERT_TRUE(third.device()->is_open());
  EXPECT_EQ(third.device()->device_class(), DeviceClass::kBusController);
  // device_number() is 1 for the controller although bus number 2 selected it, so the two
  // numberings differ.
  EXPECT_EQ(third.device()->device_number(), 1);
  EXPECT_FALSE(accepted.device->requests().empty());  // read_bus_info went to it
  EXPECT_TRUE(foreign0.device->requests().empty());
  // Opening bus 2 sent nothing to the second instrument.
  EXPECT_TRUE(first1.device->requests().empty());

  bus_usb second(1, driver_);
  EXPECT_EQ(second.open(), ZR_OK);
  EXPECT_FALSE(first1.device->requests().empty());

  bus_usb past_the_end(3, driver_);
  EXPECT_EQ(past_the_end.open(), ZR_BUS_USB_NO_DEVICE);

  std::uint32_t count = 0;
  std::array<std::uint8_t, 5 * kDeviceListEntrySize> entries{};
  // Listing counts the three accepted devices and keeps nothing open; the two handles belong to
  // the buses still alive.
  EXPECT_EQ(bus_usb(0, driver_).list_devices(entries.data(), entries.size(), &count), ZR_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(driver_.open_handles(), 2u);  // only the two opened buses hold a device
}

TEST_F(BusUsbTest, OpenFillsTheBusInformationAndSendsNoOpenNoticeBelow0x3701) {
  // Release 0x0207 and controller firmware 0x3700, just below the open notice's threshold.
  instrument_ =
      attach(DeviceClass::kInstrument, "131_0000abcd0123456789abcdef", 0x5A52, 1, 0x0207, 0x3700);
  bus_usb& b = opened();
  const BusInfo& info = b.info();
  EXPECT_EQ(info.device_release, 0x0207);
  // identity_text holds zero-terminated strings at offsets 0, 30 and 60.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.identity_text.data())),
            "Signal Generator");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.identity_text.data() + 30)),
            "131_0000abcd0123456789abcdef");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.identity_text.data() + 60)),
            "Simulated Instrument Works");
  EXPECT_EQ(info.firmware_version, 0x3700u);
  EXPECT_EQ(info.link_kind, 3u);
  EXPECT_EQ(info.link_bandwidth, 625u);
  EXPECT_EQ(info.transfer_timeout_ms, 2000u);
  EXPECT_EQ(info.timeout2_ms, 2000u);
  // The transfer time-out from the bus information is also set on the bulk-in endpoint.
  EXPECT_EQ(b.device()->bulk_in()->timeout_ms(), 2000u);
  EXPECT_TRUE(requests_of(usb_request::kOpenNotice).empty());
}

TEST_F(BusUsbTest, OpenSendsTheOpenNoticeFromControllerFirmware0x3701) {
  instrument_ = attach(DeviceClass::kInstrument, "x", 0x5A52, 1, 0x0100, 0x3701);
  opened();
  ASSERT_EQ(requests_of(usb_request::kOpenNotice).size(), 1u);
  // The notice carries two zero bytes.
  EXPECT_EQ(requests_of(usb_request::kOpenNotice)[0].data, Bytes(2, 0));
}

TEST_F(BusUsbTest, OperationsOnABusThatNeverOpenedFailWithoutTraffic) {
  // Every call that needs a device returns ZR_BUS_USB_NO_DEVICE before any transfer, while
  // reserved_13 and read_block return ZR_OK even here.
  attach(DeviceClass::kInstrument);
  bus_usb never(0, driver_);
  Bytes buffer(256, 0);
  std::uint32_t length = 256;
  std::uint32_t in_length = 128;
  const std::int32_t results[] = {
      never.close(),
      never.set_timeout(100),
      never.write(buffer.data(), &length),
      never.read(buffer.data(), &length),
      never.query(buffer.data(), &length, buffer.data(), &in_length, 1000),
      never.stream_write(buffer.data(), &length),
      never.stream_read(buffer.data(), &length),
      never.notify_device(),
      never.stream_stop(),
      never.write_identity(buffer.data(), 100),
      never.write_bus_firmware(buffer.data(), 256),
      never.read_bus_info(),
  };
  for (std::int32_t status : results) EXPECT_EQ(status, ZR_BUS_USB_NO_DEVICE);
  EXPECT_EQ(driver_.traffic(), 0u);
  EXPECT_EQ(never.reserved_13(), ZR_OK);
  EXPECT_EQ(never.read_block(buffer.data(), 16), ZR_OK);
}

// A short frame is padded with zeros to 256 bytes and length reports the 256 sent; anything above
// 256 fails before any traffic.
TEST_F(BusUsbTest, WriteSendsOneZeroPaddedFrameAndRefusesMoreThan256Bytes) {
  bus_usb& b = opened();
  Bytes frame(100, 0x4A);
  std::uint32_t length = 100;
  EXPECT_EQ(b.write(frame.data(), &length), ZR_OK);
  EXPECT_EQ(length, 256u);
  auto frames = instrument_.model->frames();
  ASSERT_EQ(frames.size(), 1u);
  Bytes expected(256, 0);
  std::fill_n(expected.begin(), 100, 0x4A);
  EXPECT_EQ(frames[0], expected);

  const auto before = driver_.traffic();
  Bytes big(300, 1);
  length = 300;
  EXPECT_EQ(b.write(big.data(), &length), ZR_BUS_USB_TRANSFER_FAILED);
  EXPECT_EQ(driver_.traffic(), before);
}

TEST_F(BusUsbTest, ReadMapsTheInstrumentsRepliesToStatuses) {
  struct Case {
    Bytes queued;
    std::int32_t status;
    std::uint32_t length;
  };
  // A single 0xF0 byte maps to ZR_BUS_USB_CANCELLED, an empty reply to ZR_BUS_USB_TRANSFER_FAILED
  // and other data to ZR_OK; length is set to the bytes received.
  const Case cases[] = {{{0xF0}, ZR_BUS_USB_CANCELLED, 1},
                        {{0x42}, ZR_OK, 1},
                        {{}, ZR_BUS_USB_TRANSFER_FAILED, 0},
                        {Bytes(256, 7), ZR_OK, 256}};
  bus_usb& b = opened();
  for (const Case& c : cases) {
    instrument_.model->queue_read_data(c.queued);
    Bytes buffer(256, 0);
    std::uint32_t length = 256;
    EXPECT_EQ(b.read(buffer.data(), &length), c.status) << c.queued.size();
    EXPECT_EQ(length, c.length);
  }
  const auto reads = requests_of(usb_request::kRead);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].setup.request_type, 0xA0);
  // The read request asks for 256 bytes in its value field.
  EXPECT_EQ(reads[0].setup.value, 256);
}

TEST_F(BusUsbTest, QuerySendsFrameAndReadsReplyUnderItsOwnTimeoutAndRestoresTheOld) {
  bus_usb& b = opened();
  // 1500 ms becomes the standing time-out that each query puts back afterwards.
  ASSERT_EQ(b.set_timeout(1500), ZR_OK);
  Bytes frame(256, 0x95);
  Bytes reply(128, 0);
  std::uint32_t out = 256;
  std::uint32_t in = 128;
  instrument_.model->queue_query_reply(Bytes(128, 0x33));
  EXPECT_EQ(b.query(frame.data(), &out, reply.data(), &in, 30000), ZR_OK);
  EXPECT_EQ(out, 256u);
  EXPECT_EQ(in, 128u);
  EXPECT_EQ(reply, Bytes(128, 0x33));
  EXPECT_EQ(b.info().transfer_timeout_ms, 1500u);
  EXPECT_EQ(b.device()->control_endpoint()->timeout_ms(), 1500u);
  const auto sends = requests_of(usb_request::kQuerySend);
  const auto replies = requests_of(usb_request::kQueryReply);
  ASSERT_EQ(sends.size(), 1u);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(sends[0].setup.request_type, 0x20);
  // The send request carries the query's time-out (30000) in its value and the reply size (128) in
  // its index; the reply request then asks for 128 bytes.
  EXPECT_EQ(sends[0].setup.value, 30000);
  EXPECT_EQ(sends[0].setup.index, 128);
  EXPECT_EQ(sends[0].data, frame);
  EXPECT_EQ(replies[0].setup.request_type, 0xA0);
  EXPECT_EQ(replies[0].setup.value, 128);
  EXPECT_EQ(replies[0].setup.index, 1);

  // A reply that never comes: aborted after the query's own time-out, old time-out restored.
  FakeClock clock;
  ScopedClock scoped(clock);
  // With the reply request hanging, the call waits on the fake clock until the 30000 ms query
  // time-out and fails with in set to 0.
  instrument_.device->add_fault({0, usb_request::kQueryReply, sim::UsbFaultKind::kHang, 0});
  out = 256;
  in = 128;
  EXPECT_EQ(b.query(frame.data(), &out, reply.data(), &in, 30000), ZR_BUS_USB_TRANSFER_FAILED);
  EXPECT_EQ(in, 0u);
  EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(30000));
  EXPECT_EQ(b.info().transfer_timeout_ms, 1500u);
  EXPECT_EQ(b.device()->control_endpoint()->timeout_ms(), 1500u);

  // A one-byte 0xF0 reply maps to ZR_BUS_USB_CANCELLED here too, with in reporting that one byte.
  instrument_.model->queue_query_reply({0xF0});
  out = 256;
  in = 128;
  EXPECT_EQ(b.query(frame.data(), &out, reply.data(), &in, 1000), ZR_BUS_USB_CANCELLED);
  EXPECT_EQ(in, 1u);
}

TEST_F(BusUsbTest, WriteIdentitySendsOnlyARecordThatDiffers) {
  bus_usb& b = opened();
  Bytes record(100, 0);
  // Record bytes 6 to 95 hold the 90 identity bytes; copying the current identity in makes the
  // record equal to what the device has, so nothing is sent.
  std::copy_n(b.info().identity_text.begin(), 90, record.begin() + 6);
  const auto before = driver_.traffic();
  EXPECT_EQ(b.write_identity(record.data(), 100), ZR_OK);
  EXPECT_EQ(driver_.traffic(), before);

  record[6] = 'X';
  EXPECT_EQ(b.write_identity(record.data(), 100 + 256), ZR_OK);  // length taken modulo 256
  const auto writes = requests_of(usb_request::kWriteData);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].setup.request_type, 0x40);
  EXPECT_EQ(writes[0].setup.value, 1);
  EXPECT_EQ(writes[0].setup.index, 0xFF00);
  // The device now holds the exact 100-byte record.
  EXPECT_EQ(instrument_.device->identity_record(), record);
}

TEST_F(BusUsbTest, WriteIdentityWithoutDeviceReleaseSendsNothing) {
  // Release 0 skips the identity write, even for a record that differs.
  instrument_ = attach(DeviceClass::kInstrument, "s", 0x5A52, 1, 0);
  bus_usb& b = opened();
  Bytes record(100, 0x77);
  const auto before = driver_.traffic();
  EXPECT_EQ(b.write_identity(record.data(), 100), ZR_OK);
  EXPECT_EQ(driver_.traffic(), before);
}

TEST_F(BusUsbTest, BusFirmwareGoesOutIn2048ByteChunksBankByBank) {
  bus_usb& b = opened();
  // 135000 bytes split into 65 full 2048-byte chunks (133120 bytes) and a last one of 1880. Each
  // 64 KiB bank takes 32 chunks, so the value field is the bank (i / 32) and the index the offset
  // inside it ((i % 32) * 2048).
  Bytes image(135000);
  // The uint8_t counter wraps every 256 bytes, so neighbouring bytes differ throughout the image.
  std::iota(image.begin(), image.end(), std::uint8_t{0});
  image[0] = 'C';
  image[1] = 'Y';
  EXPECT_EQ(b.write_bus_firmware(image.data(), static_cast<std::uint32_t>(image.size())), ZR_OK);
  const auto chunks = requests_of(usb_request::kWriteData);
  ASSERT_EQ(chunks.size(), 66u);
  for (std::size_t i = 0; i < 65; ++i) {
    EXPECT_EQ(chunks[i].setup.value, i / 32) << i;
    EXPECT_EQ(chunks[i].setup.index, (i % 32) * 2048) << i;
    EXPECT_EQ(chunks[i].data.size(), 2048u) << i;
  }
  EXPECT_EQ(chunks[64].setup.value, 2);
  EXPECT_EQ(chunks[64].setup.index, 0);
  EXPECT_EQ(chunks[65].setup.value, 2);
  EXPECT_EQ(chunks[65].setup.index, 2048);
  EXPECT_EQ(chunks[65].data.size(), 1880u);
  const Bytes bank1 = instrument_.device->firmware_bank(1);
  const Bytes bank2 = instrument_.device->firmware_bank(2);
  // Bank 1 equals the image from byte 65536 on; bank 2 starts with the last 3928 bytes, from
  // offset 131072.
  EXPECT_TRUE(std::equal(bank1.begin(), bank1.end(), image.begin() + 65536));
  EXPECT_TRUE(std::equal(image.begin() + 131072, image.end(), bank2.begin()));
}

TEST_F(BusUsbTest, BusFirmwareFailuresStopTheDownload) {
  bus_usb& b = opened();
  Bytes image(5000, 0);
  const auto before = driver_.traffic();
  // Without the leading 'C' and 'Y', the image is refused before any transfer.
  EXPECT_EQ(b.write_bus_firmware(image.data(), 5000), ZR_BUS_USB_BAD_FIRMWARE);
  EXPECT_EQ(driver_.traffic(), before);

  image[0] = 'C';
  image[1] = 'Y';
  // 5000 bytes need three chunks, yet no write is recorded, so the download stopped at the short
  // first chunk.
  instrument_.device->add_fault({0, usb_request::kWriteData, sim::UsbFaultKind::kShortReply, 1000});
  EXPECT_EQ(b.write_bus_firmware(image.data(), 5000), ZR_BUS_USB_TRANSFER_FAILED);
  EXPECT_TRUE(requests_of(usb_request::kWriteData).empty());  // the short one was not recorded
  instrument_.device->add_fault({0, usb_request::kWriteData, sim::UsbFaultKind::kStall, 0});
  EXPECT_EQ(b.write_bus_firmware(image.data(), 5000), ZR_BUS_USB_TRANSFER_FAILED);
}

TEST_F(BusUsbTest, StreamingMapsTimeoutToCancelledAndResetFailureToItsOwnStatus) {
  bus_usb& b = opened();
  Bytes samples(65536, 0x5C);
  std::uint32_t length = 65536;
  // A 65536-byte stream write arrives at the model as one block.
  EXPECT_EQ(b.stream_write(samples.data(), &length), ZR_OK);
  EXPECT_EQ(length, 65536u);
  ASSERT_EQ(instrument_.model->stream_blocks().size(), 1u);
  EXPECT_EQ(instrument_.model->stream_blocks()[0], samples);

  {
    FakeClock clock;
    ScopedClock scoped(clock);
    // With the bulk-out pipe hanging after 4096 bytes, the time-out maps to ZR_BUS_USB_CANCELLED
    // and length reports the 4096 that went out.
    instrument_.device->add_fault({sim::kSimBulkOut, std::nullopt, sim::UsbFaultKind::kHang, 4096});
    length = 65536;
    EXPECT_EQ(b.stream_write(samples.data(), &length), ZR_BUS_USB_CANCELLED);
    EXPECT_EQ(length, 4096u);
  }
  // A stall, unlike a time-out, maps to ZR_BUS_USB_TRANSFER_FAILED.
  instrument_.device->add_fault({sim::kSimBulkOut, std::nullopt, sim::UsbFaultKind::kStall, 0});
  length = 16;
  EXPECT_EQ(b.stream_write(samples.data(), &length), ZR_BUS_USB_TRANSFER_FAILED);

  // Stopping resets the pipe once and sends the stop request that the model counts.
  EXPECT_EQ(b.stream_stop(), ZR_OK);
  EXPECT_EQ(instrument_.device->pipe_resets(), 1u);
  EXPECT_EQ(instrument_.model->counters().stream_stops, 1u);
  instrument_.device->set_reset_fails(true);
  // A failed pipe reset has its own status, distinct from a failed stop request below.
  EXPECT_EQ(b.stream_stop(), ZR_BUS_USB_PIPE_RESET);
  instrument_.device->add_fault({0, usb_request::kStreamStop, sim::UsbFaultKind::kStall, 0});
  EXPECT_EQ(b.stream_stop(), ZR_BUS_USB_TRANSFER_FAILED);
}

TEST_F(BusUsbTest, ControlRequestRunningIntoItsTimeoutFails) {
  bus_usb& b = opened();
  FakeClock clock;
  ScopedClock scoped(clock);
  // With the write request hanging, the control transfer is cancelled after the 2000 ms transfer
  // time-out set on open, and length drops to 0.
  instrument_.device->add_fault({0, usb_request::kWrite, sim::UsbFaultKind::kHang, 0});
  Bytes frame(256, 1);
  std::uint32_t length = 256;
  EXPECT_EQ(b.write(frame.data(), &length), ZR_BUS_USB_TRANSFER_FAILED);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(b.device()->control_endpoint()->nt_status(), usb::kNtCancelled);
  EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(2000));
}

TEST_F(BusUsbTest, ListParsesSerialsIntoEntries) {
  struct Case {
    const char* serial;
    std::uint16_t model;
    std::uint32_t uid_high;
    std::uint64_t uid_low;
  };
  // A serial is a decimal model, one separator ('_' or '-'), then 8 hex digits for uid_high and 16
  // for uid_low. Hex is read in either case and trailing text is ignored. A non-hex digit or too
  // short a serial zeroes the whole entry, while a model that is not decimal zeroes only the
  // model.
  const Case cases[] = {
      {"131_0000abcd0123456789abcdef", 131, 0xABCD, 0x0123456789ABCDEFull},
      {"131-0000ABCD0123456789ABCDEFzz", 131, 0xABCD, 0x0123456789ABCDEFull},
      {"131_0G00abcd0123456789abcdef", 0, 0, 0},
      {"131", 0, 0, 0},
      {"a3f_00000001000000000000000f", 0, 1, 0xF},  // valid, but the model part is not decimal
  };
  for (const Case& c : cases) attach(DeviceClass::kInstrument, c.serial);
  // The 0x5A fill shows which bytes list_devices writes: every checked range comes out as values
  // or zeros.
  std::vector<std::uint8_t> entries(std::size(cases) * kDeviceListEntrySize, 0x5A);
  std::uint32_t count = 0;
  EXPECT_EQ(bus_usb(0, driver_).list_devices(entries.data(),
                                            static_cast<std::uint32_t>(entries.size()), &count),
            ZR_OK);
  ASSERT_EQ(count, std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Entry layout as checked: u16 model at 0, zero bytes 2 to 7, uid_low as two little-endian u32
    // halves at 8 (low) and 12 (high), uid_high at 16, zero bytes 20 to 55.
    const std::uint8_t* e = entries.data() + i * kDeviceListEntrySize;
    EXPECT_EQ(load_u16(e), cases[i].model) << cases[i].serial;
    EXPECT_EQ(load_u32(e + 16), cases[i].uid_high) << cases[i].serial;
    EXPECT_EQ(load_u32(e + 8) | std::uint64_t{load_u32(e + 12)} << 32, cases[i].uid_low)
        << cases[i].serial;
    EXPECT_TRUE(std::all_of(e + 2, e + 8, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(e + 20, e + 56, [](std::uint8_t b) { return b == 0; }));
  }
}

TEST_F(BusUsbTest, ListCountsEveryInstrumentButWritesOnlyWithinTheRoom) {
  attach(DeviceClass::kInstrument);
  attach(DeviceClass::kInstrument, "131_0000abcd0123456789abcdef", 0x5A52, 1, 0);  // release 0
  attach_controller(0x00F0, "131_0000000100000000000000ff");
  std::vector<std::uint8_t> entries(3 * kDeviceListEntrySize, 0xEE);
  std::uint32_t count = 0;
  EXPECT_EQ(bus_usb(0, driver_).list_devices(entries.data(), 3 * kDeviceListEntrySize, &count),
            ZR_OK);
  // The release-0 instrument is counted, but its entry keeps the fill, and the controller's entry
  // still lands third, at offset 112.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(load_u16(entries.data()), 131);
  EXPECT_TRUE(std::all_of(entries.begin() + 56, entries.begin() + 112,
                          [](std::uint8_t b) { return b == 0xEE; }));  // release 0: untouched
  // Byte 120 is the lowest byte of the controller's uid_low, taken from the "ff" that ends its
  // serial.
  EXPECT_EQ(entries[112 + 8], 0xFF);

  std::fill(entries.begin(), entries.end(), 0xEE);
  // With room for one entry plus 55 bytes, only the first entry is written, yet count still
  // reports all 3.
  EXPECT_EQ(bus_usb(0, driver_).list_devices(entries.data(), kDeviceListEntrySize + 55, &count),
            ZR_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(
      std::all_of(entries.begin() + 56, entries.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

}  // namespace
}  // namespace zr
