#pragma once
// The calibration download: the instrument's files parsed into its context's tables, then the
// direction (RAM or flash) and each table sent with acknowledged, chunked frames, every step
// reported on the console.
#include <cstdint>

#include "device/device_context.hpp"

namespace zr {

enum class CalDownload : std::uint8_t { kAll, kRf, kIq };

inline constexpr std::uint8_t kCalDirectionFlash = 0;
inline constexpr std::uint8_t kCalDirectionRam = 1;  // any value but 0 selects RAM

// 0 after the end line, or the status of the first failing step after its error line: the
// direction frame's (including ZR_CLAMPED), ZR_RF_CAL_MISSING / ZR_IQ_CAL_MISSING from a file,
// or ZR_TRANSPORT_FAILED from a transfer. The default-file warnings are not returned.
std::int32_t download_caldata(DeviceContext& context, std::uint8_t direction, CalDownload parts);

// The table transfers of the download, each 0 or ZR_TRANSPORT_FAILED. A table whose sizes do not
// fit its header is not sent at all: ZR_RF_CAL_MISSING or ZR_IQ_CAL_MISSING.
std::int32_t send_strategy_table(DeviceContext& context);
std::int32_t send_freq_cal_block(DeviceContext& context);
std::int32_t send_rf_table(DeviceContext& context);
std::int32_t send_iq_table(DeviceContext& context);

}  // namespace zr
