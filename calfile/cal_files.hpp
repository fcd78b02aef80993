#pragma once
// The calibration files of one instrument, loaded from CalFile/ and parsed into its tables.
#include <cstdint>

#include "calfile/cal_tables.hpp"
#include "calfile/cal_text_parser.hpp"

namespace zr {

// Loads the instrument's RF file (the default file when its own is missing) and parses it into
// the tables. 0, ZR_DEFAULT_RF_CAL when the default file was used, or ZR_RF_CAL_MISSING when no
// file could be read or the file is unusable (one line on standard error says why); the RF table
// is then left reset and the other two unchanged.
std::int32_t parse_rf_cal(std::int16_t model, std::uint64_t uid, const RfCalTables& tables);

// As parse_rf_cal for the IQ file: 0, ZR_DEFAULT_IQ_CAL or ZR_IQ_CAL_MISSING.
std::int32_t parse_iq_cal(std::int16_t model, std::uint64_t uid, IqCalTable& iq);

}  // namespace zr
