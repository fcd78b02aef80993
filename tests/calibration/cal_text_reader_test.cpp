// The token stream of the calibration texts: markers, the length limit of a skip, and numbers
// that store zero and fail the stream when they are not there or do not fit.
#include "calfile/cal_text_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zr {
namespace {

TEST(CalTextReader, SkipToConsumesThroughTheMarkerAndReturnsWhatWasBefore) {
  CalTextReader in("Model\t132\nnext line\n*RefClkFreq\t5");
  EXPECT_EQ(in.skip_to('\t'), "Model");
  EXPECT_EQ(in.read_i32(), 132);
  in.skip_line();
  in.skip_line();
  EXPECT_EQ(in.skip_to('*'), "");
  EXPECT_EQ(in.skip_to('\t'), "RefClkFreq");
  EXPECT_EQ(in.read_i32(), 5);
  EXPECT_FALSE(in.failed());
  // At the end a skip returns what was left and fails nothing by itself; reads then store zero.
  EXPECT_EQ(in.skip_to('#'), "");
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(in.read_i32(), 0);
  EXPECT_TRUE(in.failed());
}

TEST(CalTextReader, ARunOfMoreThan2999CharactersWithoutTheMarkerFailsTheStream) {
  struct Case {
    const char* name;
    std::size_t run;
    bool failed;
  };
  const Case cases[] = {
      {"2998 then the marker", 2998, false},
      {"2999 then the marker", 2999, false},
      {"3000 before the marker", 3000, true},
      {"far longer", 10000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(c.run, 'x') + "\t42 7";
    CalTextReader in(text);
    const std::string_view kept = in.skip_to('\t');
    EXPECT_EQ(in.failed(), c.failed);
    EXPECT_EQ(kept.size(), std::min<std::size_t>(c.run, kMaxSkippedRun));
    EXPECT_EQ(in.read_i32(), c.failed ? 0 : 42);
    EXPECT_EQ(in.read_i32(), c.failed ? 0 : 7);
    // A failed stream stays failed: later skips find nothing either.
    if (c.failed) {
      EXPECT_EQ(in.skip_to('7'), "");
    }
  }
}

TEST(CalTextReader, NumbersOfEachKind) {
  struct Case {
    const char* text;
    double as_double;
    std::int32_t as_i32;
    std::int16_t as_i16;
    std::int64_t as_i64;
    std::uint32_t as_u32;
  };
  // Each column reads the text afresh; zero where the kind has no number there.
  const Case cases[] = {
      {"  \r\n\t17", 17, 17, 17, 17, 17},
      {"+25", 25, 25, 25, 25, 25},
      {"-3000", -3000, -3000, -3000, -3000, 0},
      {"32768", 32768, 32768, 0, 32768, 32768},
      {"-32769", -32769, -32769, 0, -32769, 0},
      {"4294967295", 4294967295.0, 0, 0, 4294967295, 4294967295u},
      {"7500000000", 7.5e9, 0, 0, 7500000000, 0},
      {"99999999999999999999", 1e20, 0, 0, 0, 0},
      {"1.625", 1.625, 1, 1, 1, 1},
      {".5", 0.5, 0, 0, 0, 0},
      {"2.5e3", 2500, 2, 2, 2, 2},
      {"1e", 1, 1, 1, 1, 1},
      {"1e999", 0, 1, 1, 1, 1},
      {"inf", 0, 0, 0, 0, 0},
      {"nan", 0, 0, 0, 0, 0},
      {"-", 0, 0, 0, 0, 0},
      {"+-1", 0, 0, 0, 0, 0},
      {"x1", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CalTextReader(c.text).read_double(), c.as_double);
    EXPECT_EQ(CalTextReader(c.text).read_i32(), c.as_i32);
    EXPECT_EQ(CalTextReader(c.text).read_i16(), c.as_i16);
    EXPECT_EQ(CalTextReader(c.text).read_i64(), c.as_i64);
    EXPECT_EQ(CalTextReader(c.text).read_u32(), c.as_u32);
  }
}

TEST(CalTextReader, AFailedReadStoresZeroAndEveryLaterReadToo) {
  CalTextReader in("5 oops 6\t7\n8");
  EXPECT_EQ(in.read_i32(), 5);
  EXPECT_EQ(in.read_i32(), 0);
  EXPECT_TRUE(in.failed());
  EXPECT_EQ(in.skip_to('\t'), "");
  in.skip_line();
  EXPECT_EQ(in.read_i32(), 0);
  EXPECT_EQ(in.read_double(), 0.0);
  EXPECT_EQ(in.read_char(), '\0');
}

TEST(CalTextReader, CharactersSkipWhiteSpace) {
  CalTextReader in(" 0.0.4\n x");
  std::string read;
  for (int i = 0; i < 6; ++i) read += in.read_char();
  EXPECT_EQ(read, "0.0.4x");
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(in.read_char(), '\0');
  EXPECT_TRUE(in.failed());
}

}  // namespace
}  // namespace zr
