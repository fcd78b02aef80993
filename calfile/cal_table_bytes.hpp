#pragma once
// The calibration tables as the instrument takes them: little-endian bytes, field by field.
#include <array>
#include <cstdint>
#include <vector>

#include "calfile/cal_tables.hpp"

namespace zr {

std::array<std::uint8_t, kStrategyTableBytes> strategy_table_bytes(const StrategyTable& table);
std::array<std::uint8_t, kFreqCalBlockBytes> freq_cal_block_bytes(const FreqCalBlock& block);
// rf_data, point-major, 2 bytes per entry.
std::vector<std::uint8_t> rf_data_bytes(const RfCalTable& rf);
// iq_data as IqEntry records (c, d, a, b), 8 bytes each.
std::vector<std::uint8_t> iq_data_bytes(const IqCalTable& iq);

}  // namespace zr
