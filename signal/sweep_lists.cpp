/*
 * Sends a transmit channel's frequency, level or list sweep set-up to the instrument, answers the
 * matching queries from the channel state mirrored in the context, and clamps values offline for
 * the test calls. Each set-up first passes running_channel_guard, then sends its frame or frames,
 * and only after all of them have gone out runs output_level_range_check, whose status becomes the
 * result. A failed send returns its status with no check. The queries read only the mirror, and
 * the test calls take no context and share clamp_to_limit.
 */
#include "signal/sweep_lists.hpp"

#include <algorithm>

#include "device/limit_clamp.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/opcodes.hpp"
#include "signal/channel_control.hpp"
#include "signal/level_range.hpp"
#include "signal/mirrored_channel.hpp"

namespace zr {
namespace {

constexpr int kPointsPerPage = static_cast<int>(kMscanPointsPerPage);

static_assert(kMscanPointsPerPage == fields::list_point::kPerPage,
              "the mirror keeps the points of one page in one place");
static_assert(ZR_MAX_MSCAN_POINTS == 255 * kPointsPerPage, "the page fields are single bytes");

// Both single sweeps share this layout: the first handle's channel index, four doubles and a float
// dwell. Only channels[0] is read.
CommandFrame sweep_frame(std::uint8_t opcode, const ChannelHandle* channels, double v0, double v1,
                         double v2, double v3, float dwell) {
  CommandFrame frame(opcode);
  set_frame_i16(frame, kChannelOffset, channels[0].index);
  set_frame_f64(frame, fields::sweep::kValue0, v0);
  set_frame_f64(frame, fields::sweep::kValue1, v1);
  set_frame_f64(frame, fields::sweep::kValue2, v2);
  set_frame_f64(frame, fields::sweep::kValue3, v3);
  set_frame_f32(frame, fields::sweep::kDwell, dwell);
  return frame;
}

// Clamps each value in turn, looking every one up even after a clamp.
template <typename... Values>
std::int32_t clamp_all(std::pair<const char*, Values*>... values) {
  bool clamped = false;
  ((clamped |= clamp_to_limit(values.first, *values.second) != ZR_OK), ...);
  return clamped ? std::int32_t{ZR_CLAMPED} : std::int32_t{ZR_OK};
}

}  // namespace

std::int32_t tx_config_fscan(DeviceContext& context, ChannelHandle* channels, double start,
                             double stop, double step, float level, float dwell) {
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  CommandFrame frame =
      sweep_frame(kOpTxConfigFscan, channels, start, stop, step, static_cast<double>(level), dwell);
  if (const std::int32_t status = context.send_frame(frame); status != ZR_OK) return status;
  // A fixed-level sweep is checked at that one level across start..stop.
  return output_level_range_check(context, start, stop, level, level);
}

std::int32_t tx_config_lscan(DeviceContext& context, ChannelHandle* channels, double frequency,
                             float start, float stop, float step, float dwell) {
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  CommandFrame frame =
      sweep_frame(kOpTxConfigLscan, channels, static_cast<double>(start), static_cast<double>(stop),
                  static_cast<double>(step), frequency, dwell);
  if (const std::int32_t status = context.send_frame(frame); status != ZR_OK) return status;
  // A level sweep is checked at its single frequency. Passing stop before start does no harm,
  // because the check takes the larger and the smaller of the two.
  return output_level_range_check(context, frequency, frequency, stop, start);
}

std::int32_t tx_config_mscan(DeviceContext& context, ChannelHandle* channels,
                             const double* frequencies, const float* levels, const float* dwells,
                             std::int16_t count) {
  // The page count and number travel in single bytes: a longer list cannot be described.
  if (count > ZR_MAX_MSCAN_POINTS) return ZR_MSCAN_TOO_LONG;
  // The arrays are needed only when there is something to send. A zero or negative count still
  // goes through the guard below before returning 0.
  if (count > 0 && (frequencies == nullptr || levels == nullptr || dwells == nullptr)) {
    return ZR_MISSING_BUFFER;
  }
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  if (count <= 0) return ZR_OK;

  const int total = count;
  // Ceiling division. Were a page 8 points, 20 points would give 3 pages holding 8, 8 and 4, the
  // last page's entry count being the remainder.
  const int pages = (total + kPointsPerPage - 1) / kPointsPerPage;
  for (int page = 0; page < pages; ++page) {
    const int first = page * kPointsPerPage;
    const int points = std::min(total - first, kPointsPerPage);
    CommandFrame frame(kOpTxConfigMscan);
    set_frame_i16(frame, kChannelOffset, channels[0].index);
    // Each page carries the total page count and its own index. The static_assert above keeps both
    // within a byte.
    set_frame_u8(frame, fields::page::kCount, static_cast<std::uint8_t>(pages));
    set_frame_u8(frame, fields::page::kIndex, static_cast<std::uint8_t>(page));
    set_frame_u8(frame, fields::page::kEntries, static_cast<std::uint8_t>(points));
    for (int j = 0; j < points; ++j) {
      // Point j of a page sits kSize bytes after point j-1. Its level is widened to double for the
      // frame, while its dwell stays a float.
      const std::size_t at =
          fields::page::kFirstEntry + fields::list_point::kSize * static_cast<std::size_t>(j);
      const auto i = static_cast<std::size_t>(first + j);
      set_frame_f64(frame, at, frequencies[i]);
      set_frame_f64(frame, at + fields::list_point::kLevel, static_cast<double>(levels[i]));
      set_frame_f32(frame, at + fields::list_point::kDwell, dwells[i]);
    }
    // A failed page ends the call: later pages are not sent, and no point is range-checked.
    if (const std::int32_t status = context.send_frame(frame); status != ZR_OK) return status;
  }

  // Each point is checked alone, at its own frequency and level. Outside calibration mode, each
  // check queries the temperature again. The first non-zero status is returned, and the remaining
  // points go unchecked.
  for (std::size_t i = 0; i < static_cast<std::size_t>(total); ++i) {
    if (const std::int32_t status =
            output_level_range_check(context, frequencies[i], frequencies[i], levels[i], levels[i]);
        status != ZR_OK) {
      return status;
    }
  }
  return ZR_OK;
}

std::int32_t tx_query_fscan(const DeviceContext& context, ChannelHandle* channels, double* start,
                            double* stop, double* step, float* level, float* dwell) {
  // All outputs are required up front, so nothing is written unless every pointer is present and
  // the channel is valid.
  if (start == nullptr || stop == nullptr || step == nullptr || level == nullptr ||
      dwell == nullptr) {
    return ZR_MISSING_BUFFER;
  }
  const ChannelState* state = mirrored_channel(context, channels);
  if (state == nullptr) return ZR_INVALID_CHANNEL;
  *start = state->fscan.start_frequency;
  *stop = state->fscan.stop_frequency;
  *step = state->fscan.frequency_step;
  *level = static_cast<float>(state->fscan.level);
  *dwell = state->fscan.dwell;
  return ZR_OK;
}

std::int32_t tx_query_lscan(const DeviceContext& context, ChannelHandle* channels,
                            double* frequency, float* start, float* stop, float* step,
                            float* dwell) {
  if (frequency == nullptr || start == nullptr || stop == nullptr || step == nullptr ||
      dwell == nullptr) {
    return ZR_MISSING_BUFFER;
  }
  const ChannelState* state = mirrored_channel(context, channels);
  if (state == nullptr) return ZR_INVALID_CHANNEL;
  *frequency = state->lscan.frequency;
  *start = static_cast<float>(state->lscan.start_level);
  *stop = static_cast<float>(state->lscan.stop_level);
  *step = static_cast<float>(state->lscan.level_step);
  *dwell = state->lscan.dwell;
  return ZR_OK;
}

std::int32_t tx_query_mscan(const DeviceContext& context, ChannelHandle* channels,
                            double* frequencies, float* levels, float* dwells,
                            std::int16_t* count) {
  if (count == nullptr) return ZR_MISSING_BUFFER;
  const ChannelState* state = mirrored_channel(context, channels);
  if (state == nullptr) return ZR_INVALID_CHANNEL;
  // The caller's count is written, never read as a capacity, so the arrays must have room for up
  // to ZR_MAX_MSCAN_POINTS entries. When the mirrored list is empty, they may be null.
  const std::size_t length = std::min<std::size_t>(state->mscan_count, ZR_MAX_MSCAN_POINTS);
  if (length > 0 && (frequencies == nullptr || levels == nullptr || dwells == nullptr)) {
    return ZR_MISSING_BUFFER;
  }
  *count = static_cast<std::int16_t>(length);
  for (std::size_t i = 0; i < length; ++i) {
    const MscanPoint& point = state->mscan_points[i];
    frequencies[i] = point.frequency;
    levels[i] = static_cast<float>(point.level);
    dwells[i] = point.dwell;
  }
  return ZR_OK;
}

std::int32_t tx_test_fscan(double* start, double* stop, double* step, float* level, float* dwell) {
  if (start == nullptr || stop == nullptr || step == nullptr || level == nullptr ||
      dwell == nullptr) {
    return ZR_MISSING_BUFFER;
  }
  // Start and stop are each clamped to the fixed-frequency limit on their own; nothing here
  // relates one to the other.
  return clamp_all(std::pair{kLimitFreqFixed, start}, std::pair{kLimitFreqFixed, stop},
                   std::pair{kLimitFreqStep, step}, std::pair{kLimitLevelFixed, level},
                   std::pair{kLimitDwellTime, dwell});
}

std::int32_t tx_test_lscan(double* frequency, float* start, float* stop, float* step,
                           float* dwell) {
  if (frequency == nullptr || start == nullptr || stop == nullptr || step == nullptr ||
      dwell == nullptr) {
    return ZR_MISSING_BUFFER;
  }
  // Start and stop fall under the fixed-level limit and step under the level-step limit, while the
  // frequency falls under the fixed-frequency limit.
  return clamp_all(std::pair{kLimitLevelFixed, start}, std::pair{kLimitLevelFixed, stop},
                   std::pair{kLimitLevelStep, step}, std::pair{kLimitFreqFixed, frequency},
                   std::pair{kLimitDwellTime, dwell});
}

std::int32_t tx_test_mscan(double* frequencies, float* levels, float* dwells,
                           const std::int16_t* count) {
  if (count == nullptr) return ZR_MISSING_BUFFER;
  // A zero or negative count returns 0 before the arrays are looked at, so they may then be null.
  // Unlike tx_config_mscan, this call puts no upper bound on count.
  if (*count <= 0) return ZR_OK;
  if (frequencies == nullptr || levels == nullptr || dwells == nullptr) return ZR_MISSING_BUFFER;
  bool clamped = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(*count); ++i) {
    // All three clamps run for every point, because |= does not short-circuit.
    clamped |= clamp_to_limit(kLimitFreqFixed, frequencies[i]) != ZR_OK;
    clamped |= clamp_to_limit(kLimitLevelFixed, levels[i]) != ZR_OK;
    clamped |= clamp_to_limit(kLimitDwellTime, dwells[i]) != ZR_OK;
  }
  return clamped ? std::int32_t{ZR_CLAMPED} : std::int32_t{ZR_OK};
}

}  // namespace zr
