// Calibration folder, file names and the loading of calibration files with their fallback.
#include "calfile/cal_folder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "calfile/cal_file_loader.hpp"
#include "platform/paths.hpp"
#include "tests/support/cal_test_folder.hpp"

namespace zr {
namespace {

// With no override the base folder is module_dir(), and the limits path is CalFile/132.ini under
// it even for model 0 and uid 0.
TEST(CalFolder, DefaultsToTheFolderOfTheLibraryModule) {
  EXPECT_EQ(cal_base_folder(), module_dir());
  EXPECT_EQ(cal_file_path(0, CalFileKind::kLimits, 0), module_dir() + "/CalFile/132.ini");
}

// The inner scope ends the CalTestFolder before the last check, which shows that its end restores
// the module folder instead of leaving the override in place.
TEST(CalFolder, OverrideIsUndoneWhenItEnds) {
  {
    testing::CalTestFolder folder;
    EXPECT_EQ(cal_base_folder(), folder.base().string());
  }
  EXPECT_EQ(cal_base_folder(), module_dir());
}

struct NameCase {
  std::int16_t model;
  CalFileKind kind;
  std::uint64_t uid;
  const char* name;
};

TEST(CalFolder, FileNames) {
  const NameCase cases[] = {
      {7, CalFileKind::kRf, 0x1a2b3c, "007_1a2b3c_txcal_rf.txt"},
      {7, CalFileKind::kRf, 0, "007_txcal_rf.txt"},
      {7, CalFileKind::kIq, 0xFF00AA00u, "007_ff00aa00_txcal_iq.txt"},
      {132, CalFileKind::kIq, 0xABCDEF0123456789u, "132_abcdef0123456789_txcal_iq.txt"},
      {1234, CalFileKind::kRf, 1, "1234_1_txcal_rf.txt"},
      {7, CalFileKind::kLimits, 0x55, "132.ini"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(cal_file_name(c.model, c.kind, c.uid), c.name);
  }
}

TEST(CalFolder, PathIsInTheCalFileSubfolder) {
  testing::CalTestFolder folder;
  EXPECT_EQ(cal_file_path(7, CalFileKind::kRf, 0x1a2b3c),
            (folder.cal_dir() / "007_1a2b3c_txcal_rf.txt").string());
}

class CalFileLoadTest : public ::testing::Test {
 protected:
  testing::CalTestFolder folder_;
  // Starting from three bytes shows that each load replaces the vector's contents rather than
  // appending to them.
  std::vector<std::uint8_t> data_{9, 9, 9};
};

// Bytes that text-mode reading would alter.
const std::string kOwnContent("own\r\nfile\0\x1a", 11);

// The own file wins when both files exist, and its CR LF, NUL and 0x1a bytes come back unchanged.
TEST_F(CalFileLoadTest, OwnFileIsReadAsIs) {
  folder_.write("007_txcal_rf.txt", kOwnContent);
  folder_.write("007_ff00aa00_txcal_rf.txt", "default");
  const CalFileLoad load = load_cal_file(7, CalFileKind::kRf, 0, data_);
  EXPECT_EQ(load.status, kCalLoadOwn);
  EXPECT_EQ(load.source, CalFileSource::kOwn);
  EXPECT_EQ(std::string(data_.begin(), data_.end()), kOwnContent);
}

// The default file is the same model's name with uid ff00aa00, read when no file exists for uid
// 0x1a2b3c.
TEST_F(CalFileLoadTest, DefaultFileWhenTheOwnOneIsMissing) {
  folder_.write("007_ff00aa00_txcal_iq.txt", "default");
  const CalFileLoad load = load_cal_file(7, CalFileKind::kIq, 0x1a2b3c, data_);
  EXPECT_EQ(load.status, kCalLoadDefault);
  EXPECT_EQ(load.source, CalFileSource::kDefault);
  EXPECT_EQ(std::string(data_.begin(), data_.end()), "default");
}

// A default file of the other kind does not count, so the RF load finds nothing and clears the
// three preset bytes.
TEST_F(CalFileLoadTest, NeitherFileLeavesTheDataEmpty) {
  folder_.write("007_ff00aa00_txcal_iq.txt", "the other kind");
  const CalFileLoad load = load_cal_file(7, CalFileKind::kRf, 0, data_);
  EXPECT_EQ(load.status, kCalLoadFailed);
  EXPECT_EQ(load.source, CalFileSource::kNone);
  EXPECT_TRUE(data_.empty());
}

// The failure must clear the data even though a usable default file sits beside the own one.
TEST_F(CalFileLoadTest, UnreadableOwnFileFailsWithoutFallingBack) {
  // A folder by the file's name opens but cannot be read.
  std::filesystem::create_directory(folder_.cal_dir() / "007_txcal_rf.txt");
  folder_.write("007_ff00aa00_txcal_rf.txt", "default");
  const CalFileLoad load = load_cal_file(7, CalFileKind::kRf, 0, data_);
  EXPECT_EQ(load.status, kCalLoadFailed);
  EXPECT_TRUE(data_.empty());
}

// An empty own file is still found and reported as the own file, and it leaves the data empty.
TEST_F(CalFileLoadTest, EmptyFileLoads) {
  folder_.write("007_txcal_rf.txt", "");
  EXPECT_EQ(load_cal_file(7, CalFileKind::kRf, 0, data_).status, kCalLoadOwn);
  EXPECT_TRUE(data_.empty());
}

}  // namespace
}  // namespace zr
