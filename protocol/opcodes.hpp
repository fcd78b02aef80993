/*
 * Names each opcode placed in byte 0 of a command frame, and its group tells whether a reply
 * follows; most field layouts are in command_fields.hpp.
 */
#pragma once
// Every opcode the library sends in byte 0 of a command frame.
#include <cstdint>

namespace zr {

// Commands (no reply).
inline constexpr std::uint8_t kOpStopChannels = 0x11;
inline constexpr std::uint8_t kOpStartChannels = 0x12;
// Carries the direction at byte 8.
inline constexpr std::uint8_t kOpCalDownloadDirection = 0x13;
inline constexpr std::uint8_t kOpResetClockMonitor = 0x14;
// Fan mode at byte 8, set point at byte 12.
inline constexpr std::uint8_t kOpConfigFan = 0x15;
inline constexpr std::uint8_t kOpTriggerBus = 0x19;
inline constexpr std::uint8_t kOpStopStep2 = 0x1a;  // before the bus's stream_stop
inline constexpr std::uint8_t kOpStopStep3 = 0x1b;  // after the bus's stream_stop
inline constexpr std::uint8_t kOpPowerSource = 0x28;
// Sends the playback list a page at a time, up to 10 entries of 16 bytes each from byte 16.
inline constexpr std::uint8_t kOpConfigPlayback = 0x32;
inline constexpr std::uint8_t kOpClose = 0x34;
inline constexpr std::uint8_t kOpConfigGnss = 0x36;
// Source at byte 8, frequency at 16, output at 24.
inline constexpr std::uint8_t kOpConfigClock = 0x37;
inline constexpr std::uint8_t kOpClearWaveform = 0x38;
inline constexpr std::uint8_t kOpDownloadWaveform = 0x39;
inline constexpr std::uint8_t kOpPresetChannels = 0x3a;
inline constexpr std::uint8_t kOpConfigLoMode = 0x3b;
inline constexpr std::uint8_t kOpConfigDataBlock = 0x3c;
// One i16 value and one flag byte per listed channel, 3 bytes per entry.
inline constexpr std::uint8_t kOpConfigTriggerOut = 0x3d;
inline constexpr std::uint8_t kOpConfigPort = 0x3e;
inline constexpr std::uint8_t kOpRxConfigFfm = 0x3f;
inline constexpr std::uint8_t kOpConfigTrigger = 0x49;
inline constexpr std::uint8_t kOpTxConfigFfm = 0x4a;
inline constexpr std::uint8_t kOpTxConfigFscan = 0x4b;
inline constexpr std::uint8_t kOpTxConfigLscan = 0x4c;
// Longer lists take several frames, so 20 points go as 3 pages of 8, 8 and 4 entries.
inline constexpr std::uint8_t kOpTxConfigMscan = 0x4d;  // one page of up to 8 list points
// Two switch bytes per listed channel, from byte 42.
inline constexpr std::uint8_t kOpTxConfigOutput = 0x4e;
inline constexpr std::uint8_t kOpTxConfigCw = 0x4f;
inline constexpr std::uint8_t kOpTxConfigStream = 0x50;
inline constexpr std::uint8_t kOpCalConfigTx = 0x53;
// The 3128-byte table goes in 238-byte chunks, so 14 frames are sent: 13 full and a last one
// carrying 34 bytes.
inline constexpr std::uint8_t kOpCalStrategyTable = 0x54;  // chunked
inline constexpr std::uint8_t kOpCalRfHeader = 0x55;       // acknowledged
inline constexpr std::uint8_t kOpCalRfData = 0x56;         // chunked
inline constexpr std::uint8_t kOpCalIqHeader = 0x57;       // acknowledged
inline constexpr std::uint8_t kOpCalIqData = 0x58;         // chunked
inline constexpr std::uint8_t kOpCalMode = 0x59;
// The page read back is 256 bytes: two u16 counters, the valid count and up to 251 data bytes.
inline constexpr std::uint8_t kOpReadTable = 0x5b;  // followed by a bus read of the page
inline constexpr std::uint8_t kOpXtalVoltage = 0x5d;
// The 340-byte block takes two chunks, one of 238 bytes and one of 102.
inline constexpr std::uint8_t kOpCalFreqTable = 0x5e;  // chunked

// Queries (reply of up to 128 bytes).
inline constexpr std::uint8_t kOpQueryReady = 0x16;
inline constexpr std::uint8_t kOpQueryIdentity = 0x89;
inline constexpr std::uint8_t kOpQueryTemperature = 0x95;
inline constexpr std::uint8_t kOpQueryGnss = 0x9c;
inline constexpr std::uint8_t kOpQueryClockMonitor = 0xa1;
inline constexpr std::uint8_t kOpQuerySupply = 0xc2;
inline constexpr std::uint8_t kOpQueryClock = 0xca;

}  // namespace zr
