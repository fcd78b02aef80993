#pragma once
// The instrument's calibration memory: the download direction and the tables of a calibration
// download, assembled from their chunks so that tests can compare them with the files they came
// from. Not thread-safe: the model calls it under its lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zr::sim {

// One chunked table as it arrived: the 238-byte chunks in sequence order (a chunk sent again
// replaces its earlier copy).
struct ChunkedTable {
  std::vector<std::uint8_t> bytes;  // chunks × 238 bytes, the last chunk's padding included
  std::uint32_t frames = 0;         // chunk frames received, repeats included
  std::uint32_t chunks() const;
  // The first length bytes (all there are when fewer arrived).
  std::vector<std::uint8_t> first(std::size_t length) const;
};

struct CalibrationRecord {
  std::optional<std::uint8_t> direction;  // byte 8 of the last 0x13: 0 flash, otherwise RAM
  ChunkedTable strategy;                  // 0x54
  ChunkedTable freq_cal;                  // 0x5e
  std::vector<std::uint8_t> rf_header;    // the last 0x55 frame, 256 bytes
  ChunkedTable rf_data;                   // 0x56
  std::vector<std::uint8_t> iq_header;    // the last 0x57 frame
  ChunkedTable iq_data;                   // 0x58

  // The tables cut to the lengths the headers announce (strategy and frequency calibration have
  // fixed lengths).
  std::vector<std::uint8_t> strategy_table() const;
  std::vector<std::uint8_t> freq_cal_block() const;
  std::vector<std::uint8_t> rf_table() const;
  std::vector<std::uint8_t> iq_table() const;
};

class CalibrationStore {
 public:
  // Takes a checked 0x13, 0x54..0x58 or 0x5e frame; others are ignored.
  void take(std::span<const std::uint8_t> frame);
  const CalibrationRecord& record() const { return record_; }
  void clear() { record_ = {}; }

 private:
  CalibrationRecord record_;
};

}  // namespace zr::sim
