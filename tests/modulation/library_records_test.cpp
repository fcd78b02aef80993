// The packed records: each kind's bytes are exactly as many as the library reads for it, with no
// alignment gaps, whatever the in-memory layout of the record.
#include "modulation/library_records.hpp"

#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(LibraryRecords, EachKindPacksToTheSizeTheLibraryReads) {
  const struct {
    const char* kind;
    std::size_t packed;
    std::size_t size;  // as the library reads it
  } cases[] = {
      {"digital", pack(DigitalRecord{}).size(), 48},
      {"AM", pack(AmRecord{}).size(), 20},
      {"FM", pack(FmRecord{}).size(), 20},
      {"spread spectrum", pack(DsssRecord{}).size(), 40},
      {"pulse", pack(PulseRecord{}).size(), 16},
      {"multitone", pack(MultitoneRecord{}).size(), 20},
      {"step sweep", pack(StepSweepRecord{}).size(), 28},
      {"ramp sweep", pack(RampSweepRecord{}).size(), 24},
      {"OFDM", pack(OfdmRecord{}).size(), 38},
      {"noise", pack(AwgnRecord{}).size(), 16},
  };
  for (const auto& c : cases) EXPECT_EQ(c.packed, c.size) << c.kind;
}

}  // namespace
}  // namespace zr
