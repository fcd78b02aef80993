// The state mirror: every frame passes here before it is written, so that its values respect the
// limits file and the query calls can answer from memory.
#include <algorithm>

#include "device/device_context.hpp"
#include "device/limit_clamp.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"

namespace zr {
namespace {

// Bounds for the recorded GNSS period; the recorded rate is then limited to one per period.
constexpr float kGnssMaxPeriod = 10000.0f;
constexpr float kGnssMinPeriod = 1.0f;

// Clamps the double or float at offset in place; true when it was changed.
bool clamp_double(CommandFrame& frame, std::size_t offset, const char* key) {
  double value = frame_f64(frame, offset);
  // Only a value the clamp actually moved is written back, so untouched fields keep their exact
  // bytes.
  if (clamp_to_limit(key, value) == ZR_OK) return false;
  set_frame_f64(frame, offset, value);
  return true;
}

bool clamp_float(CommandFrame& frame, std::size_t offset, const char* key) {
  float value = frame_f32(frame, offset);
  if (clamp_to_limit(key, value) == ZR_OK) return false;
  set_frame_f32(frame, offset, value);
  return true;
}

// The live slot a channel index names, or nullptr for an index outside the live slots: frames
// can carry indices nobody validated, and they must not reach the preset slots or beyond.
ChannelState* live_slot(DeviceContext& context, std::int16_t index) {
  // Rejects negative indices and any index at or beyond kLiveChannels before the slot lookup.
  if (index < 0 || static_cast<std::size_t>(index) >= kLiveChannels) return nullptr;
  return &context.live_channel(static_cast<std::size_t>(index));
}

// Calls apply(state, i) for each valid channel i of a channel list (count at 8, indices at 10).
template <typename Apply>
void for_each_listed(DeviceContext& context, const CommandFrame& frame, Apply apply) {
  const std::int16_t count = frame_i16(frame, kListCountOffset);
  // A negative count lists nothing, and no more than kMaxListedChannels entries are read, whatever
  // the count says.
  const std::size_t listed =
      std::min<std::size_t>(count < 0 ? 0 : static_cast<std::size_t>(count), kMaxListedChannels);
  for (std::size_t i = 0; i < listed; ++i) {
    ChannelState* state = live_slot(context, frame_i16(frame, kListIndexOffset + 2 * i));
    // Position i is passed even when earlier indices were skipped, so per-channel values stay
    // aligned with their place in the list.
    if (state != nullptr) apply(*state, i);
  }
}

std::array<std::uint8_t, 4> extra_bytes(const CommandFrame& frame, std::size_t offset) {
  const std::uint8_t* at = field(frame, offset, 4);
  return {at[0], at[1], at[2], at[3]};
}

}  // namespace

std::int32_t DeviceContext::mirror_frame(CommandFrame& frame) {
  bool clamped = false;
  // This is read for every opcode, but only the single-channel cases below use it. An out-of-range
  // index leaves their record untouched, while their clamping of the frame still applies.
  ChannelState* single = live_slot(*this, frame_i16(frame, kChannelOffset));

  switch (frame.opcode()) {
    case kOpStopChannels:
      for_each_listed(*this, frame, [](ChannelState& s, std::size_t) { s.running = 0; });
      break;
    case kOpStartChannels:
      for_each_listed(*this, frame, [](ChannelState& s, std::size_t) { s.running = 1; });
      break;
    case kOpConfigGnss: {
      // Only the record is corrected; the frame goes out as the caller built it.
      device_settings.gnss_flag_a = frame_u8(frame, fields::gnss::kFlagA) == 1;
      device_settings.gnss_flag_b = frame_u8(frame, fields::gnss::kFlagB) == 1;
      float period = frame_f32(frame, fields::gnss::kPeriod);
      // For example, a period of 0.5 becomes 1, and a NaN period fails the second test and also
      // becomes 1.
      if (period > kGnssMaxPeriod) period = kGnssMaxPeriod;
      if (!(period > kGnssMinPeriod)) period = kGnssMinPeriod;
      float rate = frame_f32(frame, fields::gnss::kRate);
      // The rate is capped at one per period, so a period of 4 allows at most 0.25. A negative or
      // NaN rate is recorded as 0.
      if (rate > 1.0f / period) rate = 1.0f / period;
      if (!(rate > 0.0f)) rate = 0.0f;
      device_settings.gnss_period = period;
      device_settings.gnss_rate = rate;
      break;
    }
    case kOpConfigLoMode:
      for_each_listed(*this, frame, [&](ChannelState& s, std::size_t i) {
        // One value byte per list position.
        s.lo_mode = frame_u8(frame, kListValueOffset + i);
      });
      break;
    case kOpConfigDataBlock:
      for_each_listed(*this, frame, [&](ChannelState& s, std::size_t i) {
        s.data_block = frame_u8(frame, kListValueOffset + i);
      });
      break;
    case kOpConfigTriggerOut:
      for_each_listed(*this, frame, [&](ChannelState& s, std::size_t i) {
        // Three bytes per list position: a 16-bit word followed by one byte.
        s.trigger_out_word = frame_u16(frame, kListValueOffset + 3 * i);
        s.trigger_out_byte = frame_u8(frame, kListValueOffset + 3 * i + 2);
      });
      break;
    case kOpConfigPort:
      for_each_listed(*this, frame, [&](ChannelState& s, std::size_t i) {
        // Two bytes per list position.
        s.port_setting = frame_u16(frame, kListValueOffset + 2 * i);
      });
      break;
    case kOpConfigTrigger:
      if (single != nullptr) {
        // The select and count words are taken from the frame unchanged; no limit applies to them.
        single->trigger = {frame_u32(frame, fields::trigger::kSelect),
                           frame_u32(frame, fields::trigger::kCount)};
      }
      break;
    case kOpTxConfigFfm:
      // Clamping comes before recording, so the mirror holds the values actually sent.
      clamped |= clamp_double(frame, fields::fixed_frequency::kFrequency, kLimitFreqFixed);
      clamped |= clamp_double(frame, fields::fixed_frequency::kLevel, kLimitLevelFixed);
      if (single != nullptr) {
        single->ffm = {frame_f64(frame, fields::fixed_frequency::kFrequency),
                       frame_f64(frame, fields::fixed_frequency::kLevel)};
      }
      break;
    case kOpTxConfigFscan:
      // In a frequency sweep, values 0 and 1 are checked against the fixed-frequency limit, value
      // 2 against the step limit and value 3 against the level limit. The level sweep below swaps
      // the roles of frequency and level.
      clamped |= clamp_double(frame, fields::sweep::kValue0, kLimitFreqFixed);
      clamped |= clamp_double(frame, fields::sweep::kValue1, kLimitFreqFixed);
      clamped |= clamp_double(frame, fields::sweep::kValue2, kLimitFreqStep);
      clamped |= clamp_double(frame, fields::sweep::kValue3, kLimitLevelFixed);
      clamped |= clamp_float(frame, fields::sweep::kDwell, kLimitDwellTime);
      if (single != nullptr) {
        single->fscan = {
            frame_f64(frame, fields::sweep::kValue0), frame_f64(frame, fields::sweep::kValue1),
            frame_f64(frame, fields::sweep::kValue2), frame_f64(frame, fields::sweep::kValue3),
            frame_f32(frame, fields::sweep::kDwell),  extra_bytes(frame, fields::sweep::kExtra)};
      }
      break;
    case kOpTxConfigLscan:
      clamped |= clamp_double(frame, fields::sweep::kValue0, kLimitLevelFixed);
      clamped |= clamp_double(frame, fields::sweep::kValue1, kLimitLevelFixed);
      clamped |= clamp_double(frame, fields::sweep::kValue2, kLimitLevelStep);
      clamped |= clamp_double(frame, fields::sweep::kValue3, kLimitFreqFixed);
      clamped |= clamp_float(frame, fields::sweep::kDwell, kLimitDwellTime);
      if (single != nullptr) {
        single->lscan = {
            frame_f64(frame, fields::sweep::kValue0), frame_f64(frame, fields::sweep::kValue1),
            frame_f64(frame, fields::sweep::kValue2), frame_f64(frame, fields::sweep::kValue3),
            frame_f32(frame, fields::sweep::kDwell),  extra_bytes(frame, fields::sweep::kExtra)};
      }
      break;
    case kOpTxConfigMscan: {
      const std::uint8_t pages = frame_u8(frame, fields::page::kCount);
      const std::uint8_t page = frame_u8(frame, fields::page::kIndex);
      // A page holds at most 8 points; more would run past the frame's payload.
      const std::size_t points =
          std::min<std::size_t>(frame_u8(frame, fields::page::kEntries), kMscanPointsPerPage);
      for (std::size_t j = 0; j < points; ++j) {
        namespace point = fields::list_point;
        // Each point starts point::kSize bytes after the previous one, beginning at kFirstEntry.
        const std::size_t at = fields::page::kFirstEntry + point::kSize * j;
        clamped |= clamp_double(frame, at + point::kFrequency, kLimitFreqFixed);
        clamped |= clamp_double(frame, at + point::kLevel, kLimitLevelFixed);
        clamped |= clamp_float(frame, at + point::kDwell, kLimitDwellTime);
        if (single != nullptr) {
          // Points of page p land at slot p * 8 + j, so the third point of page 2 goes to slot 18.
          single->mscan_points[page * kMscanPointsPerPage + j] = {
              frame_f64(frame, at + point::kFrequency), frame_f64(frame, at + point::kLevel),
              frame_f32(frame, at + point::kDwell), extra_bytes(frame, at + point::kExtra)};
        }
      }
      if (single != nullptr) {
        // The total when this page is the last one; a page count of 0 would wrap below zero.
        const int total = pages * static_cast<int>(kMscanPointsPerPage) + static_cast<int>(points) -
                          static_cast<int>(kMscanPointsPerPage);
        single->mscan_count = static_cast<std::uint16_t>(std::max(total, 0));
      }
      break;
    }
    case kOpTxConfigOutput:
      for_each_listed(*this, frame, [&](ChannelState& s, std::size_t) {
        // Every listed channel receives the same two bytes from the first value positions, not
        // bytes indexed by its place in the list.
        s.output = {frame_u8(frame, kListValueOffset), frame_u8(frame, kListValueOffset + 1)};
      });
      break;
    case kOpCalMode:
      // Records the mode in the context; the frame itself is left as built.
      cal_mode = frame_u16(frame, fields::cal_mode::kMode);
      break;
    default:
      break;
  }
  // Returns ZR_CLAMPED when any field was moved, and send_frame passes this on after a successful
  // write.
  return clamped ? std::int32_t{ZR_CLAMPED} : std::int32_t{ZR_OK};
}

}  // namespace zr
