// The RF and IQ calibration texts parsed into the tables, checked as the bytes the instrument
// receives; files whose counts exceed the tables are refused whole.
#include "calfile/cal_text_parser.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calfile/cal_table_bytes.hpp"
#include "platform/le_codec.hpp"
#include "tests/calibration/cal_fixture.hpp"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::read_fixture;

// The signed value goes through its unsigned 16-bit pattern, so -1 is stored as 0xffff in whatever
// byte order store_u16 writes.
void put_i16(std::uint8_t* at, std::int16_t v) { store_u16(at, static_cast<std::uint16_t>(v)); }
// The low 32 bits go to the first four bytes and the high 32 bits to the next four. For example,
// 7500000000 stores 3205032704 and then 1. The shift is done on the unsigned value so that
// negative starts shift their bit pattern and not a sign.
void put_i64(std::uint8_t* at, std::int64_t v) {
  store_u32(at, static_cast<std::uint32_t>(v));
  store_u32(at + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
}
// Each value takes two bytes in the order given, so three values give six bytes. This is the
// layout that rf_data_bytes and iq_data_bytes are compared against.
Bytes i16_bytes(const std::vector<std::int16_t>& values) {
  Bytes out(2 * values.size());
  std::size_t i = 0;
  for (const std::int16_t v : values) put_i16(out.data() + 2 * i++, v);
  return out;
}

// A value given in thousandths written as the decimal text a calibration file holds. The values
// used are multiples of 1/8, which a double holds exactly, so scaling them back truncates nothing.
std::string decimal(int thousandths) {
  // Whole part and fraction are taken from the magnitude, and the sign is added back as text. Thus
  // -256 gives "-0.256" rather than a negative whole part joined to a negative fraction.
  const int whole = std::abs(thousandths) / 1000;
  const int fraction = std::abs(thousandths) % 1000;
  std::string digits = std::to_string(fraction);
  // The fraction is padded to three digits: 1005 gives "1.005", where without the padding it would
  // read "1.5".
  digits.insert(0, 3 - digits.size(), '0');
  return (thousandths < 0 ? "-" : "") + std::to_string(whole) + "." + digits;
}

// These are the three 64-bit values of a frequency segment that strategy_image places in each
// 48-byte slot.
struct Segment {
  std::int64_t start, stop, step;
};

// The strategy table bytes written out at their offsets, independent of the structs.
std::array<std::uint8_t, 3128> strategy_image(std::vector<std::uint8_t> strategies,
                                              std::uint8_t segments, float param,
                                              const std::vector<Segment>& list) {
  // The image starts all zero, so every byte not set below must also be zero in the parsed table.
  // The layout is: byte 0 holds the strategy count, byte 1 the segment count, bytes from 2 the
  // strategy values, and byte 12 the parameter.
  std::array<std::uint8_t, 3128> out{};
  out[0] = static_cast<std::uint8_t>(strategies.size());
  out[1] = segments;
  std::copy(strategies.begin(), strategies.end(), out.begin() + 2);
  std::uint32_t bits = 0;
  // The float's bit pattern is stored, not a converted integer, so 1200.0f must come back bit for
  // bit.
  std::memcpy(&bits, &param, 4);
  store_u32(out.data() + 12, bits);
  // Segment s begins at 1456 + 48 * s with start, stop and step at offsets 0, 8 and 24. The other
  // bytes of the slot stay zero. The 34th segment starts at 3040 and ends at 3088.
  for (std::size_t s = 0; s < list.size(); ++s) {
    std::uint8_t* at = out.data() + 1456 + 48 * s;
    put_i64(at, list[s].start);
    put_i64(at + 8, list[s].stop);
    put_i64(at + 24, list[s].step);
  }
  return out;
}

struct FreqRow {
  std::int16_t value;
  std::vector<std::int16_t> a, b;
};

// Byte 0 holds the row count and byte 18 the column count. Row values start at byte 2. Table a
// starts at 20 and table b at 180, each with a row stride of ten cells. Each row's b must have at
// least as many cells as its a, since b is indexed by a's positions.
std::array<std::uint8_t, 340> freq_image(std::uint8_t columns, const std::vector<FreqRow>& rows) {
  std::array<std::uint8_t, 340> out{};
  out[0] = static_cast<std::uint8_t>(rows.size());
  out[18] = columns;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    put_i16(out.data() + 2 + 2 * i, rows[i].value);
    for (std::size_t j = 0; j < rows[i].a.size(); ++j) {
      put_i16(out.data() + 20 + 2 * (10 * i + j), rows[i].a[j]);
      put_i16(out.data() + 180 + 2 * (10 * i + j), rows[i].b[j]);
    }
  }
  return out;
}

// The parser fills the three members in place, so each test reads the outcome from here. Only
// strategy starts from a given table; freq_cal and rf start default-constructed.
struct RfParse {
  StrategyTable strategy;
  FreqCalBlock freq_cal;
  RfCalTable rf;
  CalTextVerdict verdict;

  // strategy is copied from before ahead of the parse, which lets a test see which strategy bytes
  // the parse leaves untouched.
  explicit RfParse(const std::string& text, StrategyTable before = {}) : strategy(before) {
    verdict = parse_rf_cal_text(text, {strategy, freq_cal, rf});
  }
};

TEST(CalTextParser, OwnRfFileFillsEveryTableExactly) {
  const RfParse parsed(read_fixture(testing::kOwnRfFile));
  ASSERT_TRUE(parsed.verdict.usable) << parsed.verdict.reason;
  // Three strategy values with five segments; the segment bounds reach 7500000000, which needs the
  // 64-bit fields.
  EXPECT_EQ(strategy_table_bytes(parsed.strategy),
            strategy_image({1, 2, 4}, 5, 1200.0f,
                           {{9000, 100000000, 100000},
                            {100000000, 1000000000, 1000000},
                            {1000000000, 3000000000, 5000000},
                            {3000000000, 6000000000, 10000000},
                            {6000000000, 7500000000, 25000000}}));
  // Values are scaled and truncated toward zero: -0.2567 dB is -256 thousandths, not -257.
  EXPECT_EQ(freq_cal_block_bytes(parsed.freq_cal),
            freq_image(3, {{3050, {1625, 1750, 1500}, {125, -250, 0}},
                           {6000, {1875, 2000, 1250}, {375, -500, -256}}}));
  // The three level points are stored as read; the twelve RF cells that follow are three points of
  // four columns in point-major order.
  EXPECT_EQ(parsed.rf.rf_points, (std::vector<std::int16_t>{-3000, 0, 1000}));
  EXPECT_EQ(parsed.rf.rf_param, 7u);
  EXPECT_EQ(parsed.rf.rf_columns, 4u);
  EXPECT_EQ(rf_data_bytes(parsed.rf),
            i16_bytes({25, -50, 112, -25, 75, 150, -225, 300, -100, -125, 250, 375}));
}

TEST(CalTextParser, VersionsBefore004GetTheDefaultFrequencyCalibration) {
  // The default block has one row of value 3000 and two columns, with table b all zero.
  const std::array<std::uint8_t, 340> defaults = freq_image(2, {{3000, {1626, 1626}, {0, 0}}});
  EXPECT_EQ(freq_cal_block_bytes(default_freq_cal_block()), defaults);

  const RfParse parsed(read_fixture(testing::kDefaultRfFile));  // version 0.0.3, no clock entry
  ASSERT_TRUE(parsed.verdict.usable) << parsed.verdict.reason;
  EXPECT_EQ(freq_cal_block_bytes(parsed.freq_cal), defaults);
  EXPECT_EQ(strategy_table_bytes(parsed.strategy),
            strategy_image({3, 5}, 2, 800.0f,
                           {{9000, 3000000000, 1000000}, {3000000000, 6000000000, 2000000}}));
  EXPECT_EQ(parsed.rf.rf_points, (std::vector<std::int16_t>{-2000, 500}));
  EXPECT_EQ(rf_data_bytes(parsed.rf), i16_bytes({50, 25, -75, 100, -150, 212}));

  // Which versions carry the block: the first and third characters '0', the fifth '4' or later.
  struct Case {
    const char* version;
    bool has_block;
  };
  // "0-0-5" counts as carrying the block because only the first, third and fifth characters are
  // compared. "1.0.4" and "0.1.4" fail on the first and third characters.
  const Case cases[] = {{"0.0.4", true},  {"0.0.9", true},  {"0.0.3", false},
                        {"1.0.4", false}, {"0.1.4", false}, {"0-0-5", true}};
  std::string own = read_fixture(testing::kOwnRfFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::string text = own;
    // Only the first "0.0.4" in the own file is replaced, and the own file carries the block. So
    // any change in row 0 comes from the version test alone.
    text.replace(text.find("0.0.4"), 5, c.version);
    const RfParse version(text);
    ASSERT_TRUE(version.verdict.usable);
    // 3050 is the own file's first row value and 3000 the default's, so this one cell tells which
    // block was used.
    EXPECT_EQ(version.freq_cal.row_value[0], c.has_block ? 3050 : 3000);
  }
}

TEST(CalTextParser, LinesEndedWithCarriageReturnsParseAlike) {
  const auto crlf = [](std::string text) {
    // After inserting '\r' at at, the '\n' has moved to at + 1. The search therefore resumes at at
    // + 2; resuming at at + 1 would find the same newline again and never end.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
      text.insert(at, 1, '\r');
    }
    return text;
  };
  const RfParse lf(read_fixture(testing::kOwnRfFile));
  const RfParse cr(crlf(read_fixture(testing::kOwnRfFile)));
  ASSERT_TRUE(cr.verdict.usable);
  EXPECT_EQ(strategy_table_bytes(cr.strategy), strategy_table_bytes(lf.strategy));
  EXPECT_EQ(freq_cal_block_bytes(cr.freq_cal), freq_cal_block_bytes(lf.freq_cal));
  EXPECT_EQ(rf_data_bytes(cr.rf), rf_data_bytes(lf.rf));
  // The IQ text is checked the same way, including its frequencies, which are compared as doubles.
  IqCalTable iq_lf;
  IqCalTable iq_cr;
  ASSERT_TRUE(parse_iq_cal_text(read_fixture(testing::kOwnIqFile), iq_lf).usable);
  ASSERT_TRUE(parse_iq_cal_text(crlf(read_fixture(testing::kOwnIqFile)), iq_cr).usable);
  EXPECT_EQ(iq_data_bytes(iq_cr), iq_data_bytes(iq_lf));
  EXPECT_EQ(iq_cr.iq_freqs, iq_lf.iq_freqs);
}

TEST(CalTextParser, SegmentBytesTheFileDoesNotGiveKeepWhatTheTableHeld) {
  // Each segment gets its own fill bytes and a start of 1. This shows which fields the parse
  // overwrites and which it keeps, segment by segment.
  StrategyTable before;
  for (std::size_t s = 0; s < kMaxFreqSegments; ++s) {
    before.segments[s].reserved_a.fill(static_cast<std::uint8_t>(0xa0 + s));
    before.segments[s].reserved_b.fill(static_cast<std::uint8_t>(0x10 + s));
    before.segments[s].start = 1;
  }
  const RfParse parsed(read_fixture(testing::kOwnRfFile), before);
  ASSERT_TRUE(parsed.verdict.usable);
  EXPECT_EQ(parsed.strategy.segments[0].start, 9000);
  EXPECT_EQ(parsed.strategy.segments[0].reserved_a[7], 0xa0);
  EXPECT_EQ(parsed.strategy.segments[4].reserved_b[0], 0x14);
  EXPECT_EQ(parsed.strategy.segments[5].start, 1);  // beyond the file's five segments
}

// Replacing "0.75" turns the fifth RF cell, 75 hundredths, into text no number can be read from.
// The file still counts as usable.
TEST(CalTextParser, MalformedContentLeavesZerosWithoutAnError) {
  std::string text = read_fixture(testing::kOwnRfFile);
  text.replace(text.find("0.75\t1.5"), 4, "oops");
  const RfParse parsed(text);
  ASSERT_TRUE(parsed.verdict.usable);
  // Everything before the bad value is kept; it and everything after read as zero.
  EXPECT_EQ(rf_data_bytes(parsed.rf), i16_bytes({25, -50, 112, -25, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The third level point, read after the failure, is zero as well.
  EXPECT_EQ(parsed.rf.rf_points, (std::vector<std::int16_t>{-3000, 0, 0}));
}

// A counted line of the own RF file replaced by another value.
std::string own_rf_with(const std::string& line, const std::string& replacement) {
  // A missing line is reported by EXPECT_NE, after which the replace at npos throws
  // std::out_of_range and ends the test.
  std::string text = read_fixture(testing::kOwnRfFile);
  const std::size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << line;
  text.replace(at, line.size(), replacement);
  return text;
}

TEST(CalTextParser, RfCountsBeyondTheTablesMakeTheFileUnusable) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // This is the exact strategy line of the own file; each strategy case swaps one of its counts.
  const std::string strategy_line = "*Strategy (count, segments, parameter)\t3\t5\t1200\t*";
  const Case cases[] = {
      {"nine frequency rows",
       own_rf_with("#Frequency calibration rows\t2", "#Frequency calibration rows\t9"),
       "9 frequency calibration rows"},
      {"eleven frequency columns",
       own_rf_with("#Frequency calibration columns\t3", "#Frequency calibration columns\t11"),
       "11 frequency calibration columns"},
      {"negative rows",
       own_rf_with("#Frequency calibration rows\t2", "#Frequency calibration rows\t-1"),
       "-1 frequency calibration rows"},
      {"eleven strategies",
       own_rf_with(strategy_line, "*Strategy (count, segments, parameter)\t11\t5\t1200\t*"),
       "11 strategy values"},
      // 256 would pass as 0 if only its low byte were looked at.
      {"256 strategies",
       own_rf_with(strategy_line, "*Strategy (count, segments, parameter)\t256\t5\t1200\t*"),
       "256 strategy values"},
      {"35 segments",
       own_rf_with(strategy_line, "*Strategy (count, segments, parameter)\t3\t35\t1200\t*"),
       "35 frequency segments"},
      {"nine RF points", own_rf_with("RF points\t3", "RF points\t9"), "9 RF points"},
      // 3 x 2600000 entries of 2 bytes need 65547 chunks of 238 bytes.
      {"columns beyond the chunk count",
       own_rf_with("*RF table (parameter, columns)\t7\t4",
                   "*RF table (parameter, columns)\t7\t2600000"),
       "3 RF points of 2600000 columns need more than 65535 chunks"},
  };
  // The starting strategy table is marked with values the file never gives, so a refused file can
  // be seen to leave it unchanged.
  StrategyTable before;
  before.strategy_count = 9;
  before.segments[0].start = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor's parse already refuses the file. Setting the members afterwards and parsing
    // again checks that a refusal clears filled RF fields while keeping freq_cal and strategy
    // exactly as they were.
    RfParse parsed(c.text, before);
    parsed.freq_cal.row_count = 5;  // must stay as it was
    parsed.rf.rf_points = {1};
    parsed.rf.rf_columns = 3;
    parsed.rf.rf_data = {1, 2, 3};
    parsed.verdict = parse_rf_cal_text(c.text, {parsed.strategy, parsed.freq_cal, parsed.rf});
    EXPECT_FALSE(parsed.verdict.usable);
    EXPECT_NE(parsed.verdict.reason.find(c.reason), std::string::npos) << parsed.verdict.reason;
    EXPECT_EQ(parsed.strategy.strategy_count, 9);
    EXPECT_EQ(parsed.strategy.segments[0].start, 77);
    EXPECT_EQ(parsed.freq_cal.row_count, 5);
    // A refusal empties the RF table fully: no points, no data, and zero columns and parameter.
    EXPECT_TRUE(parsed.rf.rf_points.empty());
    EXPECT_TRUE(parsed.rf.rf_data.empty());
    EXPECT_EQ(parsed.rf.rf_columns, 0u);
    EXPECT_EQ(parsed.rf.rf_param, 0u);
  }
  // The largest table one chunk count announces is taken: 3 x 2599555 x 2 bytes is 65535 chunks.
  const RfParse largest(own_rf_with("*RF table (parameter, columns)\t7\t4",
                                    "*RF table (parameter, columns)\t7\t2599555"));
  EXPECT_TRUE(largest.verdict.usable) << largest.verdict.reason;
  // rf_data holds one entry per cell, 3 points times 2599555 columns.
  EXPECT_EQ(largest.rf.rf_data.size(), 3u * 2599555u);
}

// The counts of an RF file of the own file's layout; every value in it differs from the others.
struct RfShape {
  // Every field is a count that rf_text writes and the check of each case rebuilds from.
  int rows, columns, strategies, segments, points, rf_columns;
};

// Frequency calibration cell values in thousandths; row values in hundredths.
int row_value(int r) { return 1000 + 100 * r; }
// Row 7, column 9 gives 8125, well inside int16, and every cell of a full 8 by 10 table differs
// from the others.
int cell_a(int r, int c) { return 1000 * r + 125 * c; }
// Table b cells are negative and offset by 500, so no b cell equals an a cell. The smallest, at
// row 7 and column 9, is -8625.
int cell_b(int r, int c) { return -(1000 * r + 125 * c + 500); }
// Strategy values run from 1 to 10, so none is the zero an unparsed byte would hold.
std::uint8_t strategy_value(int k) { return static_cast<std::uint8_t>(k + 1); }
Segment segment_of(int s) {
  // The 64-bit multiply keeps s * 1000000000 from overflowing int once s reaches 3. Segment 33
  // starts at 33000009000.
  const std::int64_t start = 9000 + s * std::int64_t{1000000000};
  return {start, start + 500000000, 1000 + s};
}
std::int16_t rf_point(int i) { return static_cast<std::int16_t>(-3000 + 500 * i); }
// For point 7, column 5 of six columns gives 25 * 47 - 100 = 1075 hundredths, written as "10.750".
int rf_cell(int i, int j, int columns) { return 25 * (i * columns + j) - 100; }  // hundredths

// This writes an RF text in the own file's layout at version 0.0.4, so the frequency block is
// parsed too. The counts come from shape and the values from the helpers above.
std::string rf_text(const RfShape& shape) {
  std::string t = "Model\t132\nSerial\tlimits\nFormat\tversion 0.0.4\n";
  t += "#Frequency calibration rows\t" + std::to_string(shape.rows) + "\n";
  t += "#Frequency calibration columns\t" + std::to_string(shape.columns) + "\n";
  for (int r = 0; r < shape.rows; ++r) {
    t += decimal(10 * row_value(r));
    for (int c = 0; c < shape.columns; ++c) {
      t += "\t" + decimal(cell_a(r, c)) + "\t" + decimal(cell_b(r, c));
    }
    t += "\n";
  }
  t += "*RefClkFreq\t10000000\n*Strategy (count, segments, parameter)\t" +
       std::to_string(shape.strategies) + "\t" + std::to_string(shape.segments) +
       "\t1200\t*strategy values follow\n";
  for (int k = 0; k < shape.strategies; ++k) {
    t += (k == 0 ? "" : "\t") + std::to_string(strategy_value(k));
  }
  t += "\nRF points\t" + std::to_string(shape.points) + "\n#Segments\n";
  for (int s = 0; s < shape.segments; ++s) {
    const Segment seg = segment_of(s);
    // Each segment line holds its index, start, stop and step, then a trailing 0.
    t += std::to_string(s) + "\t" + std::to_string(seg.start) + "\t" + std::to_string(seg.stop) +
         "\t" + std::to_string(seg.step) + "\t0\n";
  }
  t += "*RF table (parameter, columns)\t7\t" + std::to_string(shape.rf_columns) + "\n";
  for (int i = 0; i < shape.points; ++i) {
    t += "*Level point\t" + std::to_string(rf_point(i)) + "\n#Corrections\n";
    for (int j = 0; j < shape.rf_columns; ++j) {
      t += (j == 0 ? "" : "\t") + decimal(10 * rf_cell(i, j, shape.rf_columns));
    }
    t += "\n";
  }
  return t;
}

TEST(CalTextParser, RfCountsAtTheTablesLimitsAreTakenWhole) {
  struct Case {
    const char* name;
    RfShape shape;
  };
  const Case cases[] = {
      {"eight frequency rows", {8, 3, 3, 5, 3, 4}},
      {"ten frequency columns", {2, 10, 3, 5, 3, 4}},
      {"ten strategies", {2, 3, 10, 5, 3, 4}},
      {"34 segments", {2, 3, 3, 34, 3, 4}},
      {"eight RF points", {2, 3, 3, 5, 8, 4}},
      // The last cell of table b ends the 340-byte block; the last segment ends at byte 3088.
      {"every count at its limit", {8, 10, 10, 34, 8, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RfShape& shape = c.shape;
    // Each case parses a fresh default strategy table, so every expected byte comes from the text
    // alone.
    const RfParse parsed(rf_text(shape));
    ASSERT_TRUE(parsed.verdict.usable) << parsed.verdict.reason;

    std::vector<std::uint8_t> strategies;
    for (int k = 0; k < shape.strategies; ++k) strategies.push_back(strategy_value(k));
    std::vector<Segment> segments;
    for (int s = 0; s < shape.segments; ++s) segments.push_back(segment_of(s));
    EXPECT_EQ(
        strategy_table_bytes(parsed.strategy),
        strategy_image(strategies, static_cast<std::uint8_t>(shape.segments), 1200.0f, segments));

    std::vector<FreqRow> rows;
    for (int r = 0; r < shape.rows; ++r) {
      FreqRow row{static_cast<std::int16_t>(row_value(r)), {}, {}};
      for (int col = 0; col < shape.columns; ++col) {
        row.a.push_back(static_cast<std::int16_t>(cell_a(r, col)));
        row.b.push_back(static_cast<std::int16_t>(cell_b(r, col)));
      }
      rows.push_back(row);
    }
    EXPECT_EQ(freq_cal_block_bytes(parsed.freq_cal),
              freq_image(static_cast<std::uint8_t>(shape.columns), rows));

    std::vector<std::int16_t> points;
    std::vector<std::int16_t> data;
    for (int i = 0; i < shape.points; ++i) {
      points.push_back(rf_point(i));
      for (int j = 0; j < shape.rf_columns; ++j) {
        data.push_back(static_cast<std::int16_t>(rf_cell(i, j, shape.rf_columns)));
      }
    }
    EXPECT_EQ(parsed.rf.rf_points, points);
    EXPECT_EQ(parsed.rf.rf_param, 7u);
    EXPECT_EQ(parsed.rf.rf_columns, static_cast<std::uint32_t>(shape.rf_columns));
    EXPECT_EQ(rf_data_bytes(parsed.rf), i16_bytes(data));
  }
}

// The table holds three frequencies and two level points. Each point has one entry per frequency,
// six entries in all.
TEST(CalTextParser, OwnIqFileFillsTheTableExactly) {
  IqCalTable iq;
  ASSERT_TRUE(parse_iq_cal_text(read_fixture(testing::kOwnIqFile), iq).usable);
  EXPECT_EQ(iq.iq_count, 3u);
  EXPECT_EQ(iq.iq_points, (std::vector<std::int16_t>{-2000, 0}));
  EXPECT_EQ(iq.iq_freqs, (std::vector<double>{1e9, 2e9, 3.5e9}));
  // Entries are c, d, a, b; a and b in thousandths, c and d truncated toward zero.
  EXPECT_EQ(iq_data_bytes(iq), i16_bytes({12,  -5, 1250, -125,  //
                                          -8,  6,  875,  62,    //
                                          3,   -2, 1062, 250,   //
                                          20,  -1, 1500, 500,   //
                                          -30, 2,  1125, -250,  //
                                          40,  -3, 937,  -62}));
}

TEST(CalTextParser, IqCountsBeyondTheTablesMakeTheFileUnusable) {
  const std::string own = read_fixture(testing::kOwnIqFile);
  // This is the own IQ file's header of three frequencies and two points; each case swaps its
  // counts.
  const std::string line = "(frequencies, points, point levels)\t3\t2\t";
  const auto with = [&](const std::string& replacement) {
    std::string text = own;
    text.replace(text.find(line), line.size(), replacement);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"108 points", with("(frequencies, points, point levels)\t3\t108\t"), "108 IQ points"},
      {"negative points", with("(frequencies, points, point levels)\t3\t-2\t"), "-2 IQ points"},
      // 2 x 974834 entries of 8 bytes need 65536 chunks.
      {"frequencies beyond the chunk count",
       with("(frequencies, points, point levels)\t974834\t2\t"),
       "2 IQ points at 974834 frequencies need more than 65535 chunks"},
      {"no frequency", with("(frequencies, points, point levels)\t0\t2\t"), "no IQ frequency"},
      // Without points the frequencies alone are still bounded.
      {"frequencies without points", with("(frequencies, points, point levels)\t4000000000\t0\t"),
       "0 IQ points at 4000000000 frequencies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IqCalTable iq;
    // The table is filled first so that a refusal can be seen to clear all four members.
    iq.iq_count = 1;
    iq.iq_freqs = {1.0};
    iq.iq_points = {5};
    iq.iq_data = {IqEntry{1, 2, 3, 4}};
    const CalTextVerdict verdict = parse_iq_cal_text(c.text, iq);
    EXPECT_FALSE(verdict.usable);
    EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    EXPECT_EQ(iq.iq_count, 0u);
    EXPECT_TRUE(iq.iq_points.empty());
    EXPECT_TRUE(iq.iq_freqs.empty());
    EXPECT_TRUE(iq.iq_data.empty());
  }
}

TEST(CalTextParser, IqPointsAtTheLimitAreTakenWhole) {
  // 107 points at two frequencies, every entry different: a and b in thousandths, c and d whole.
  constexpr int kPoints = 107;
  constexpr int kFrequencies = 2;
  // Points run from -5300 to 5300 in steps of 100 across the 107 indices.
  const auto point = [](int i) { return static_cast<std::int16_t>(-5300 + 100 * i); };
  // Gains reach 26625 and -27125 at point 106 and offsets stay small, so every value fits int16. b
  // and d are offset so they never equal a and c.
  const auto entry = [](int i, int j) {
    const int gain = 250 * i + 125 * j;
    const int offset = 3 * i + j;
    return IqEntry{static_cast<std::int16_t>(offset), static_cast<std::int16_t>(-offset - 1),
                   static_cast<std::int16_t>(gain), static_cast<std::int16_t>(-gain - 500)};
  };
  // The header gives two frequencies, then 107 points, with the level points on the same line.
  std::string text = "Model\t132\nSerial\tlimits\nFormat\tversion 0.0.4\n*IQ table\t2\t107";
  for (int i = 0; i < kPoints; ++i) text += "\t" + std::to_string(point(i));
  text += "\n#Frequencies in Hz\n1000000000\t1500000000\n";
  for (int i = 0; i < kPoints; ++i) {
    // Each point gets four labelled lines, one per entry field, holding the values for the two
    // frequencies in order.
    const auto block = [&](const char* name, auto value) {
      text +=
          std::string("#") + name + "\n" + value(entry(i, 0)) + "\t" + value(entry(i, 1)) + "\n";
    };
    block("gain a", [](IqEntry e) { return decimal(e.a); });
    block("gain b", [](IqEntry e) { return decimal(e.b); });
    block("offset c", [](IqEntry e) { return std::to_string(e.c); });
    block("offset d", [](IqEntry e) { return std::to_string(e.d); });
  }

  IqCalTable iq;
  const CalTextVerdict verdict = parse_iq_cal_text(text, iq);
  ASSERT_TRUE(verdict.usable) << verdict.reason;
  std::vector<std::int16_t> points;
  std::vector<std::int16_t> entries;  // c, d, a, b of each entry, point-major
  for (int i = 0; i < kPoints; ++i) {
    points.push_back(point(i));
    for (int j = 0; j < kFrequencies; ++j) {
      const IqEntry e = entry(i, j);
      // The expected order is point-major, then frequency, with each entry's fields as c, d, a, b.
      entries.insert(entries.end(), {e.c, e.d, e.a, e.b});
    }
  }
  EXPECT_EQ(iq.iq_count, 2u);
  EXPECT_EQ(iq.iq_points, points);
  EXPECT_EQ(iq.iq_freqs, (std::vector<double>{1e9, 1.5e9}));
  EXPECT_EQ(iq_data_bytes(iq), i16_bytes(entries));
  // A table parsed at the limit is also one that iq_table_problem accepts for sending.
  EXPECT_EQ(iq_table_problem(iq), "");
}

TEST(CalTextParser, TablesThatCannotBeSentAreNamed) {
  RfCalTable rf;
  // An empty RF table has nothing to send and is accepted. Nine points are one over the eight the
  // tables hold.
  EXPECT_EQ(rf_table_problem(rf), "");
  rf.rf_points.assign(9, 0);
  EXPECT_NE(rf_table_problem(rf), "");
  rf.rf_points.assign(3, 0);
  rf.rf_columns = 4;
  EXPECT_NE(rf_table_problem(rf), "");  // no data for 3 x 4
  rf.rf_data.assign(12, 0);
  EXPECT_EQ(rf_table_problem(rf), "");

  IqCalTable iq;
  // An IQ table without any frequency is refused by name, even with no points.
  EXPECT_EQ(iq_table_problem(iq), "no IQ frequency");
  iq.iq_count = 1;
  iq.iq_freqs = {2.4e9};
  EXPECT_EQ(iq_table_problem(iq), "");
  // One point at one frequency needs one entry, and iq_data is still empty.
  iq.iq_points = {1};
  EXPECT_NE(iq_table_problem(iq), "");  // no entry for the point
}

}  // namespace
}  // namespace zr
