#pragma once
// Where each opcode keeps its fields in the 256-byte command frame (offsets from byte 0). The
// frame-wide conventions (single channel, channel list) are in command_frame.hpp.
#include <cstddef>

#include "protocol/command_frame.hpp"

namespace zr::fields {

// 0x49: trigger selection, two flags and a spare byte, then the i32 trigger count.
namespace trigger {
inline constexpr std::size_t kSelect = 12;
inline constexpr std::size_t kFlag1 = 13;
inline constexpr std::size_t kFlag2 = 14;
inline constexpr std::size_t kSpare = 15;
inline constexpr std::size_t kCount = 16;
}  // namespace trigger

// 0x3d: per listed channel, an i16 value and a flag byte.
namespace trigger_out {
inline constexpr std::size_t kEntrySize = 3;
inline constexpr std::size_t kFlag = 2;  // within an entry
}  // namespace trigger_out

// 0x4e: one pair of switches for every listed channel.
namespace output {
inline constexpr std::size_t kOutputEnable = kListValueOffset;
inline constexpr std::size_t kModulationEnable = kListValueOffset + 1;
}  // namespace output

// 0x3e: per listed channel, an i16 port.
namespace port {
inline constexpr std::size_t kEntrySize = 2;
}  // namespace port

// 0x50: the f64 sample rate.
namespace stream {
inline constexpr std::size_t kRate = 16;
}  // namespace stream

// 0x4a: f64 frequency and level; 0x3f: its receive setting in the same place as the level.
namespace fixed_frequency {
inline constexpr std::size_t kFrequency = 16;
inline constexpr std::size_t kLevel = 24;
inline constexpr std::size_t kRxSetting = 24;
}  // namespace fixed_frequency

// 0x4b and 0x4c: four f64 values, the f32 dwell time, then bytes kept as they came.
namespace sweep {
inline constexpr std::size_t kValue0 = 16;
inline constexpr std::size_t kValue1 = 24;
inline constexpr std::size_t kValue2 = 32;
inline constexpr std::size_t kValue3 = 40;
inline constexpr std::size_t kDwell = 48;
inline constexpr std::size_t kExtra = 52;
}  // namespace sweep

// Paged lists (0x4d list sweep, 0x32 playback list): page count, page index and the entries on
// this page as single bytes, the entries from byte 16.
namespace page {
inline constexpr std::size_t kCount = 10;
inline constexpr std::size_t kIndex = 11;
inline constexpr std::size_t kEntries = 12;
inline constexpr std::size_t kFirstEntry = 16;
}  // namespace page

// 0x4d entries: f64 frequency, f64 level, f32 dwell, four bytes kept as they came.
namespace list_point {
inline constexpr std::size_t kPerPage = 8;
inline constexpr std::size_t kSize = 24;
inline constexpr std::size_t kFrequency = 0;
inline constexpr std::size_t kLevel = 8;
inline constexpr std::size_t kDwell = 16;
inline constexpr std::size_t kExtra = 20;
}  // namespace list_point

// 0x32 entries: u16 segment, two zero bytes, u32 repeats, f64 value.
namespace playback_entry {
inline constexpr std::size_t kPerPage = 10;
inline constexpr std::size_t kSize = 16;
inline constexpr std::size_t kSegment = 0;
inline constexpr std::size_t kPadding = 2;
inline constexpr std::size_t kRepeats = 4;
inline constexpr std::size_t kValue = 8;
}  // namespace playback_entry

static_assert(page::kFirstEntry + list_point::kPerPage * list_point::kSize <= kChecksumOffset);
static_assert(page::kFirstEntry + playback_entry::kPerPage * playback_entry::kSize <=
              kChecksumOffset);

// 0x5b: which table and which of its pages; the page follows as one bus read.
namespace table_request {
inline constexpr std::size_t kKind = 8;
inline constexpr std::size_t kIndex = 10;
inline constexpr std::size_t kPage = 12;
}  // namespace table_request

// The page a 0x5b asks for: u16 page count, u16 page number, the count of valid bytes, the bytes.
namespace table_page {
inline constexpr std::size_t kSize = 256;
inline constexpr std::size_t kCount = 0;
inline constexpr std::size_t kNumber = 2;
inline constexpr std::size_t kValid = 4;
inline constexpr std::size_t kData = 5;
inline constexpr std::size_t kMaxData = kSize - kData;
}  // namespace table_page

// Chunked tables (0x54, 0x56, 0x58, 0x5e): u16 sequence number, then one chunk.
namespace chunk {
inline constexpr std::size_t kSequence = 8;
inline constexpr std::size_t kData = 10;
inline constexpr std::size_t kSize = 238;  // bytes 10..247
}  // namespace chunk

static_assert(chunk::kData + chunk::kSize <= kChecksumOffset);

// 0x13: the calibration download direction.
namespace cal_direction {
inline constexpr std::size_t kDirection = 8;
}  // namespace cal_direction

// 0x55: the RF calibration header.
namespace rf_header {
inline constexpr std::size_t kPointCount = 8;
inline constexpr std::size_t kPoints = 10;
inline constexpr std::size_t kChunks = 26;
inline constexpr std::size_t kParam = 28;
inline constexpr std::size_t kColumns = 32;
}  // namespace rf_header

// 0x57: the IQ calibration header.
namespace iq_header {
inline constexpr std::size_t kFirstFrequency = 8;
inline constexpr std::size_t kStep = 16;
inline constexpr std::size_t kChunks = 24;
inline constexpr std::size_t kCount = 28;
inline constexpr std::size_t kEntries = 32;
inline constexpr std::size_t kPointCount = 36;
inline constexpr std::size_t kPoints = 38;
}  // namespace iq_header

// 0x59: the u16 calibration mode.
namespace cal_mode {
inline constexpr std::size_t kMode = 8;
}  // namespace cal_mode

// 0x53: transmit calibration set-up.
namespace cal_tx {
inline constexpr std::size_t kFrequency = 8;
inline constexpr std::size_t kFirstByte = 16;
inline constexpr std::size_t kSecondByte = 17;
}  // namespace cal_tx

// 0x5d: the crystal voltage.
namespace xtal {
inline constexpr std::size_t kVoltage = 8;
}  // namespace xtal

// 0x15: fan mode and set point.
namespace fan {
inline constexpr std::size_t kMode = 8;
inline constexpr std::size_t kSetPoint = 12;
}  // namespace fan

// 0x37: reference clock source, frequency and output.
namespace clock {
inline constexpr std::size_t kSource = 8;
inline constexpr std::size_t kFrequency = 16;
inline constexpr std::size_t kOutput = 24;
}  // namespace clock

// 0x36: GNSS set-up: two flags, the f32 period and the f32 rate.
namespace gnss {
inline constexpr std::size_t kFlagA = 8;
inline constexpr std::size_t kFlagB = 9;
inline constexpr std::size_t kReserved = 10;  // two bytes
inline constexpr std::size_t kPeriod = 12;
inline constexpr std::size_t kRate = 16;
}  // namespace gnss

}  // namespace zr::fields
