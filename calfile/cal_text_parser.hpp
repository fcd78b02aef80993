#pragma once
// Parsing of the RF and IQ calibration texts into the tables the download sends. Pure: no file,
// device or console, so that tests and fuzz targets can feed any bytes.
//
// A text whose counts exceed what a table holds (or whose data would need more chunks than a
// 16-bit chunk count announces) is unusable: it is rejected whole, never cut, and the tables are
// left in their reset state. Every allocation is sized from a count checked first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calfile/cal_tables.hpp"
#include "protocol/command_fields.hpp"

namespace zr {

// Bytes one chunked transfer can carry: a 16-bit chunk count of 238-byte chunks.
inline constexpr std::size_t kCalChunkBytes = fields::chunk::kSize;
inline constexpr std::size_t kMaxCalChunks = 65535;
inline constexpr std::uint64_t kMaxCalTransferBytes = kMaxCalChunks * kCalChunkBytes;

// The chunks a transfer of bytes takes.
constexpr std::uint64_t cal_chunk_count(std::uint64_t bytes) {
  return (bytes + kCalChunkBytes - 1) / kCalChunkBytes;
}

// Frequency calibration block used when the file's version predates it.
FreqCalBlock default_freq_cal_block();

struct CalTextVerdict {
  bool usable = true;
  std::string reason;  // why not, when not usable
};

// The RF tables a calibration file fills.
struct RfCalTables {
  StrategyTable& strategy;
  FreqCalBlock& freq_cal;
  RfCalTable& rf;
};

// Resets rf (no points, parameter and columns 0, no data), then parses text into the tables. The
// bytes of each frequency segment that the file does not give keep what the strategy table held.
// Unusable: strategy table and frequency calibration block unchanged, rf as reset.
CalTextVerdict parse_rf_cal_text(std::string_view text, const RfCalTables& tables);

// Resets iq (no frequencies, points or data), then parses text into it. Unusable (also when it
// has no frequency): iq as reset.
CalTextVerdict parse_iq_cal_text(std::string_view text, IqCalTable& iq);

// Why an RF or IQ table cannot be sent as it stands (its sizes disagree, or exceed what the
// header frames announce), or an empty string.
std::string rf_table_problem(const RfCalTable& rf);
std::string iq_table_problem(const IqCalTable& iq);

}  // namespace zr
