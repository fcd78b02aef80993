// Arguments are refused before the running-channel guard, so a refused call sends nothing and
// stops nothing.
#include "signal/waveform_calls.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "platform/clock.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"
#include "signal/channel_control.hpp"
#include "signal/waveform_transfer.hpp"

namespace zr {
namespace {

// Time the instrument needs after clearing its memory, and after a download announcement
// before the first frame.
constexpr std::chrono::milliseconds kClearSettle{50};
constexpr std::chrono::milliseconds kDownloadSettle{10};

constexpr std::size_t kMinTransferSamples = 2;  // one whole 8-byte unit

// Creates the host-side waveform bookkeeping the first time it is needed, so clearing before any
// transfer still finds something to reset. run_transfer creates it the same way, so whichever call
// runs first makes it.
WaveformMemory& memory_of(DeviceContext& context) {
  if (!context.stream) context.stream = std::make_unique<WaveformMemory>();
  return *context.stream;
}

// A null buffer or fewer than two samples is refused, so a count of 1 returns
// ZR_TRANSFER_TOO_SHORT before the guard or any frame.
bool transferable(const std::int16_t* samples, std::size_t count) {
  return samples != nullptr && count >= kMinTransferSamples;
}

// Handles naming the device's first channel, for the calls that take a device handle. The guard's
// stop renumbers one handle per device channel, so there is room for as many as a frame lists.
using DeviceChannels = std::array<ChannelHandle, kMaxListedChannels>;
// The array is value-initialized; running_channel_guard receives its data pointer and may rewrite
// the handles.
DeviceChannels first_channel() { return DeviceChannels{}; }

}  // namespace

// The guard runs first, so a refused guard leaves both the bookkeeping and the instrument memory
// untouched.
std::int32_t tx_clear_waveform(DeviceContext& context) {
  DeviceChannels channels = first_channel();
  if (const std::int32_t status = running_channel_guard(context, channels.data());
      status != ZR_OK) {
    return status;
  }
  WaveformMemory& memory = memory_of(context);
  // The bookkeeping is reset before the frame is sent, so it is empty even when the send fails;
  // with next_free_address at 0 the next download is reserved from address 0.
  memory.segments.clear();
  memory.descriptor.clear();
  memory.next_free_address = 0;
  CommandFrame frame(kOpClearWaveform);
  const std::int32_t status = context.send_frame(frame);
  // The settle wait happens whatever the send returned, and that send status is what the call
  // returns.
  sleep_for(kClearSettle);
  return status;
}

// Steps run in a fixed order: argument checks, guard, announcement frame, settle wait, then the
// sample frames; run_transfer writes the new segment number into segment.
std::int32_t tx_download_waveform(DeviceContext& context, const std::int16_t* samples,
                                  std::size_t count, std::uint16_t* segment) {
  if (!transferable(samples, count)) return ZR_TRANSFER_TOO_SHORT;
  if (segment == nullptr) return ZR_MISSING_BUFFER;
  DeviceChannels channels = first_channel();
  if (const std::int32_t status = running_channel_guard(context, channels.data());
      status != ZR_OK) {
    return status;
  }
  CommandFrame announcement(kOpDownloadWaveform);
  if (const std::int32_t status = context.send_frame(announcement); status != ZR_OK) {
    return status;
  }
  sleep_for(kDownloadSettle);
  return run_transfer(context, TransferMode::kDownload, samples, count, segment);
}

// Unlike a download there is no running-channel guard and no announcement, and a null segment is
// passed because a stream always takes record 0.
std::int32_t tx_send_stream(DeviceContext& context, const std::int16_t* samples,
                            std::size_t count) {
  if (!transferable(samples, count)) return ZR_TRANSFER_TOO_SHORT;
  return run_transfer(context, TransferMode::kStream, samples, count, nullptr);
}

// Only channels[0].index goes into the frame, though the whole array is handed to the guard; the
// rate is sent as given, with no range check.
std::int32_t tx_config_stream(DeviceContext& context, ChannelHandle* channels, double rate) {
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  CommandFrame frame(kOpTxConfigStream);
  set_frame_i16(frame, kChannelOffset, channels[0].index);
  set_frame_f64(frame, fields::stream::kRate, rate);
  return context.send_frame(frame);
}

std::int32_t tx_config_playback(DeviceContext& context, ChannelHandle* channels,
                                const std::uint16_t* segments, const std::uint32_t* repeats,
                                const double* values, std::int16_t count) {
  // A negative count passes this check and, like 0, gives zero entries: the guard still runs but
  // no frame is sent and ZR_OK is returned.
  if (count > ZR_MAX_PLAYBACK_ENTRIES) return ZR_PLAYBACK_TOO_LONG;
  // Null arrays are accepted when count is 0 or less, since no entry is read.
  if (count > 0 && (segments == nullptr || repeats == nullptr || values == nullptr)) {
    return ZR_MISSING_BUFFER;
  }
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  const std::size_t entries = count > 0 ? static_cast<std::size_t>(count) : 0;
  // Ties the public page size to the frame layout, so the two cannot drift apart unnoticed.
  static_assert(ZR_PLAYBACK_PAGE_ENTRIES == fields::playback_entry::kPerPage);
  const std::size_t per_page = fields::playback_entry::kPerPage;
  // Rounds up: were a page 10 entries, 23 entries would give 3 pages holding 10, 10 and 3.
  const std::size_t pages = (entries + per_page - 1) / per_page;
  for (std::size_t page = 0; page < pages; ++page) {
    const std::size_t first = page * per_page;
    const std::size_t in_page = std::min(entries - first, per_page);
    CommandFrame frame(kOpConfigPlayback);
    set_frame_i16(frame, kChannelOffset, channels[0].index);
    // Every page carries the total page count and its own index, so the receiver can tell where it
    // belongs and when the list is complete.
    set_frame_u8(frame, fields::page::kCount, static_cast<std::uint8_t>(pages));
    set_frame_u8(frame, fields::page::kIndex, static_cast<std::uint8_t>(page));
    set_frame_u8(frame, fields::page::kEntries, static_cast<std::uint8_t>(in_page));
    for (std::size_t k = 0; k < in_page; ++k) {
      const std::size_t entry = first + k;
      // Entries are packed kSize apart from kFirstEntry, each with its segment, repeat count and
      // value at fixed offsets inside the entry.
      const std::size_t at = fields::page::kFirstEntry + fields::playback_entry::kSize * k;
      set_frame_u16(frame, at + fields::playback_entry::kSegment, segments[entry]);
      set_frame_u32(frame, at + fields::playback_entry::kRepeats, repeats[entry]);
      set_frame_f64(frame, at + fields::playback_entry::kValue, values[entry]);
    }
    // The first failing page ends the call; pages already sent stay sent.
    if (const std::int32_t status = context.send_frame(frame); status != ZR_OK) return status;
  }
  return ZR_OK;
}

}  // namespace zr
