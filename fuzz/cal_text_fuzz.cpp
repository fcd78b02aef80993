// The calibration texts (*_txcal_rf.txt and *_txcal_iq.txt): the first byte picks the RF parser,
// the IQ parser or the token reader driven directly. Tables a parse accepts are checked and
// turned into the bytes the download sends, as the download does.
#include <cstdint>
#include <string>
#include <string_view>

#include "calfile/cal_table_bytes.hpp"
#include "calfile/cal_tables.hpp"
#include "calfile/cal_text_parser.hpp"
#include "calfile/cal_text_reader.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// Runs the reader over text with the operations named by ops, one byte each; bounded by ops.
void drive_reader(std::string_view ops, std::string_view text) {
  zr::CalTextReader reader(text);
  for (const char op : ops) {
    switch (static_cast<unsigned char>(op) % 9) {
      case 0: (void)reader.skip_to(op >> 4 ? ':' : '\n'); break;
      case 1: reader.skip_line(); break;
      case 2: (void)reader.read_i32(); break;
      case 3: (void)reader.read_i16(); break;
      case 4: (void)reader.read_i64(); break;
      case 5: (void)reader.read_u32(); break;
      case 6: (void)reader.read_double(); break;
      case 7: (void)reader.read_char(); break;
      default: (void)reader.at_end(); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zr::fuzz::InputCursor input(data, size);
  const std::uint8_t mode = input.u8() % 3;
  if (mode == 2) {
    const std::string_view ops = input.piece();
    const auto rest = input.rest();
    drive_reader(ops, {reinterpret_cast<const char*>(rest.data()), rest.size()});
    return 0;
  }
  const auto rest = input.rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  if (mode == 0) {
    zr::StrategyTable strategy;
    zr::FreqCalBlock freq_cal;
    zr::RfCalTable rf;
    const zr::CalTextVerdict verdict = zr::parse_rf_cal_text(text, {strategy, freq_cal, rf});
    if (verdict.usable && zr::rf_table_problem(rf).empty()) {
      (void)zr::strategy_table_bytes(strategy);
      (void)zr::freq_cal_block_bytes(freq_cal);
      (void)zr::rf_data_bytes(rf);
    }
  } else {
    zr::IqCalTable iq;
    const zr::CalTextVerdict verdict = zr::parse_iq_cal_text(text, iq);
    if (verdict.usable && zr::iq_table_problem(iq).empty()) (void)zr::iq_data_bytes(iq);
  }
  return 0;
}
