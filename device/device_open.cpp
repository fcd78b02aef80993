// The device layer's steps of an open (bus, identification, ready wait), the mode frame, the
// close and the power-source notice. The opens themselves are api/open_procedure.cpp.
#include "device/device_open.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "device/usb_identity.hpp"
#include "platform/clock.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"

namespace zr {
namespace {

constexpr std::uint8_t kNoBusInterface = 2;  // what protocol 0 selects; no bus exists for it
// Used together with kDefaultPort and kDefaultTimeoutMs by default_eth_connection.
constexpr std::array<std::uint8_t, 4> kDefaultAddress = {192, 168, 1, 100};
constexpr std::uint16_t kDefaultPort = 5000;
constexpr std::uint32_t kDefaultTimeoutMs = 10000;
// Caps the loop at 5000 / 5 + 1 = 1001 polls, so the wait ends even if the steady clock never
// reaches the deadline.
constexpr std::size_t kMaxReadyPolls = kReadyWait / kReadyPollPause + 1;

void report_bus(const DeviceContext& context, DeviceInfo* info, BandwidthReport bandwidth) {
  if (info == nullptr) return;
  info->bus_version = context.bus->info().firmware_version;
  // Without a bandwidth report, info->link_bandwidth keeps whatever the caller stored there.
  if (bandwidth == BandwidthReport::kReported) {
    info->link_bandwidth = context.bus->info().link_bandwidth;
  }
}

// Copies the identity that query_frame cached from the identity reply; a null info skips the copy.
void report_identity(const DeviceIdentity& identity, DeviceInfo* info) {
  if (info == nullptr) return;
  info->model = identity.model;
  info->uid_low = identity.uid_low;
  info->uid_high = identity.uid_high;
  info->info_word = identity.info_word;
  info->mcu_version = identity.mcu_version;
  info->fpga_version = identity.fpga_version;
  info->aux1 = identity.aux1;
  info->aux2 = identity.aux2;
  info->aux3 = identity.aux3;
}

// One channel after every open; the caller's handles name it.
void set_up_channels(DeviceContext& context, DeviceContext** handle, const OpenOutputs& out) {
  context.channel_count = 1;
  if (out.channels != nullptr) {
    for (std::int16_t i = 0; i < context.channel_count; ++i) {
      out.channels[i].device = handle;
      out.channels[i].index = i;
    }
  }
  if (out.channel_count != nullptr) *out.channel_count = context.channel_count;
  // Each identification replaces the waveform memory and GNSS time objects with fresh ones,
  // discarding any held before.
  context.stream = std::make_unique<WaveformMemory>();
  context.gnss_time = std::make_unique<GnssTime>();
}

}  // namespace

std::int32_t identify(DeviceContext& context, DeviceContext** handle, const OpenOutputs& out,
                      BandwidthReport bandwidth) {
  // The bus facts go into out.info before the identity query, so they are reported even when that
  // query fails.
  report_bus(context, out.info, bandwidth);
  DeviceStatus status;
  // Any failure of the query, whatever its status, is reported as ZR_TRANSPORT_FAILED.
  if (context.query_frame(kOpQueryIdentity, status) != ZR_OK) return ZR_TRANSPORT_FAILED;
  // query_frame has just filled context.identity from the identity reply.
  report_identity(context.identity, out.info);
  // Model 0 has no identity of its own to present.
  if (context.identity.model != 0 && identify_device(context) != ZR_OK) {
    return ZR_TRANSPORT_FAILED;
  }
  set_up_channels(context, handle, out);
  return ZR_OK;
}

void store_first_handle(DeviceContext** handle, const OpenOutputs& out) {
  // Only the first handle is written here; set_up_channels fills the handles and the count during
  // identify.
  if (out.channels != nullptr) out.channels[0].device = handle;
}

ConnectionParams eth_connection(const EthParams& params) {
  ConnectionParams record{};
  // Only ZR_ETH_PROTOCOL_TCP selects the Ethernet interface; every other protocol value gets
  // kNoBusInterface.
  record.interface = params.protocol == ZR_ETH_PROTOCOL_TCP
                         ? static_cast<std::uint8_t>(ZR_INTERFACE_ETH)
                         : kNoBusInterface;
  record.address_family = params.address_family;
  std::copy_n(params.address, 4, record.address);
  record.port = params.port;
  record.timeout_ms = params.timeout_ms;
  return record;
}

ConnectionParams default_eth_connection(const ConnectionParams& given) {
  // Fields not overridden below keep the caller's values.
  ConnectionParams record = given;
  record.interface = ZR_INTERFACE_ETH;
  record.address_family = 0;
  std::copy(kDefaultAddress.begin(), kDefaultAddress.end(), record.address);
  record.port = kDefaultPort;
  record.timeout_ms = kDefaultTimeoutMs;
  return record;
}

std::int32_t wait_until_ready(DeviceContext& context) {
  const SteadyTime deadline = steady_now() + kReadyWait;
  DeviceStatus status;
  for (std::size_t poll = 0; poll < kMaxReadyPolls; ++poll) {
    // A transport failure ends the wait at once instead of being retried.
    if (context.query_frame(kOpQueryReady, status) != ZR_OK) return ZR_TRANSPORT_FAILED;
    // Both flags must equal exactly 1; any other value keeps the loop polling.
    if (status.rf_cal_loaded == 1 && status.iq_cal_loaded == 1) return ZR_OK;
    if (steady_now() >= deadline) break;
    sleep_for(kReadyPollPause);
  }
  // After the deadline, the last reply decides the result. An RF flag of 0 reports the RF
  // calibration as missing, and any other RF value reports the IQ calibration as missing.
  return status.rf_cal_loaded == 0 ? ZR_RF_CAL_MISSING : ZR_IQ_CAL_MISSING;
}

std::int32_t device_config_calmode(DeviceContext& context, std::uint16_t mode) {
  CommandFrame frame(kOpCalMode);
  set_frame_u16(frame, fields::cal_mode::kMode, mode);
  return context.send_frame(frame);
}

std::int32_t close_device(DeviceContext** handle) {
  // The context goes in any case, also when the close frame throws: the exception then reaches
  // the caller's boundary with the context already released.
  struct Release {
    DeviceContext** handle;
    ~Release() {
      destroy_device_context(*handle);
      *handle = nullptr;
    }
  } release{handle};
  CommandFrame frame(kOpClose);
  // The return value is computed before release's destructor runs, so the close frame is sent
  // while the context still exists.
  return (*handle)->send_frame(frame);
}

std::int32_t notify_power_source(const ConnectionParams& record, std::uint8_t device_number) {
  DeviceContext* context = nullptr;
  // The owner is never told to keep the context, so every return destroys it and ends this private
  // connection.
  ContextOwner owner(&context);
  if (owner.get() == nullptr) return ZR_NO_BUS;
  // Bus and send failures of every kind are reported as ZR_NO_BUS.
  if (owner.get()->open_bus(record, device_number) != ZR_OK) return ZR_NO_BUS;
  CommandFrame frame(kOpPowerSource);
  if (owner.get()->send_frame(frame) != ZR_OK) return ZR_NO_BUS;
  // The instrument needs this long to act on the notice before the connection goes.
  sleep_for(kPowerSourceSettle);
  return ZR_OK;
}

}  // namespace zr
