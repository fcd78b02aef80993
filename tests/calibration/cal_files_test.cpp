// The calibration files of an instrument found in CalFile/: its own, the default, or none, and
// the one line on standard error for a file that cannot be used.
#include "calfile/cal_files.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/diagnostics.hpp"
#include "tests/calibration/cal_fixture.hpp"
#include "zr_api.h"

namespace zr {
namespace {

using testing::kSimModel;
using testing::kSimUid;

struct Tables {
  StrategyTable strategy;
  FreqCalBlock freq_cal;
  RfCalTable rf;
  IqCalTable iq;
  RfCalTables rf_tables() { return {strategy, freq_cal, rf}; }
};

TEST(CalFiles, OwnFilesFirstThenTheDefaultThenNone) {
  testing::CalTestFolder folder;
  testing::install_fixtures(folder, testing::kOwnRfFile, testing::kOwnIqFile,
                            testing::kDefaultRfFile, testing::kDefaultIqFile);
  Tables t;
  EXPECT_EQ(parse_rf_cal(kSimModel, kSimUid, t.rf_tables()), ZR_OK);
  EXPECT_EQ(t.rf.rf_points.size(), 3u);
  EXPECT_EQ(parse_iq_cal(kSimModel, kSimUid, t.iq), ZR_OK);
  EXPECT_EQ(t.iq.iq_count, 3u);

  folder.remove(testing::kOwnRfFile);
  folder.remove(testing::kOwnIqFile);
  EXPECT_EQ(parse_rf_cal(kSimModel, kSimUid, t.rf_tables()), ZR_DEFAULT_RF_CAL);
  EXPECT_EQ(t.rf.rf_points, (std::vector<std::int16_t>{-2000, 500}));
  EXPECT_EQ(t.rf.rf_param, 2u);
  EXPECT_EQ(t.rf.rf_columns, 3u);
  EXPECT_EQ(parse_iq_cal(kSimModel, kSimUid, t.iq), ZR_DEFAULT_IQ_CAL);
  EXPECT_EQ(t.iq.iq_freqs, std::vector<double>{2.4e9});
  // Offsets c 4 and d -4, gains a 1 and b 0 in thousandths.
  EXPECT_EQ(t.iq.iq_data, (std::vector<IqEntry>{{4, -4, 1000, 0}}));

  folder.remove(testing::kDefaultRfFile);
  folder.remove(testing::kDefaultIqFile);
  t.strategy.strategy_count = 2;
  EXPECT_EQ(parse_rf_cal(kSimModel, kSimUid, t.rf_tables()), ZR_RF_CAL_MISSING);
  EXPECT_TRUE(t.rf.rf_points.empty());
  EXPECT_TRUE(t.rf.rf_data.empty());
  EXPECT_EQ(t.strategy.strategy_count, 2);  // nothing read, nothing changed
  EXPECT_EQ(parse_iq_cal(kSimModel, kSimUid, t.iq), ZR_IQ_CAL_MISSING);
  EXPECT_EQ(t.iq.iq_count, 0u);
  EXPECT_TRUE(t.iq.iq_data.empty());
}

TEST(CalFiles, AnUnusableFileIsMissingCalibrationWithOneLineOnStandardError) {
  testing::CalTestFolder folder;
  std::string rf = testing::read_fixture(testing::kOwnRfFile);
  rf.replace(rf.find("RF points\t3"), 11, "RF points\t12");
  folder.write(testing::kOwnRfFile, rf);
  testing::install_fixtures(folder, testing::kDefaultIqFile);
  std::string iq = testing::read_fixture(testing::kDefaultIqFile);

  Tables t;
  std::ostringstream log;
  ScopedLogCapture capture(log);
  EXPECT_EQ(parse_rf_cal(kSimModel, kSimUid, t.rf_tables()), ZR_RF_CAL_MISSING);
  EXPECT_EQ(log.str(),
            "calibration file 132_123456789abcdef_txcal_rf.txt is unusable: 12 RF points (the "
            "table holds 0 to 8)\n");
  EXPECT_TRUE(t.rf.rf_points.empty());

  // The default file's name is the one reported when it was the file read.
  iq.replace(iq.find("\t1\t1\t"), 5, "\t1\t200\t");
  folder.write(testing::kDefaultIqFile, iq);
  log.str("");
  EXPECT_EQ(parse_iq_cal(kSimModel, kSimUid, t.iq), ZR_IQ_CAL_MISSING);
  EXPECT_EQ(log.str(),
            "calibration file 132_ff00aa00_txcal_iq.txt is unusable: 200 IQ points (the table "
            "holds 0 to 107)\n");
}

}  // namespace
}  // namespace zr
