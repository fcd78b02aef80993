/*
 * Turns RF and IQ calibration text into tables, using a CalTextReader that moves through the text
 * by marker characters (tab, '*', '#', newline) and reads numbers. Each parse resets its output
 * and fills local tables. Every count is checked against its table's capacity and the chunk limit
 * before anything is allocated from it. The locals are copied into the outputs only at the end, so
 * an early unusable return leaves the outputs reset or untouched.
 */
#include "calfile/cal_text_parser.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "calfile/cal_text_reader.hpp"

namespace zr {
namespace {

constexpr char kTab = '\t';
constexpr std::string_view kRefClockLabel = "RefClkFreq";
constexpr std::size_t kVersionChars = 5;

// A file value scaled to a table unit, truncated toward zero; values beyond the 16-bit field
// are held at its ends rather than wrapped.
std::int16_t scaled(double value, double unit) {
  // The negated comparison also sends NaN to the minimum. For example, 12.3456 at 1000 gives
  // 12345. -40.0 at 1000 gives -40000, held at -32768, and 40.0 gives 32767.
  const double truncated = std::trunc(value * unit);
  if (!(truncated > std::numeric_limits<std::int16_t>::min())) {
    return std::numeric_limits<std::int16_t>::min();
  }
  if (truncated >= std::numeric_limits<std::int16_t>::max()) {
    return std::numeric_limits<std::int16_t>::max();
  }
  return static_cast<std::int16_t>(truncated);
}

// Keeps only the low 8 bits. Callers check the count against capacity first, so nothing is lost
// there.
std::uint8_t low_byte(std::int64_t value) { return static_cast<std::uint8_t>(value & 0xff); }

CalTextVerdict unusable(std::string reason) { return {false, std::move(reason)}; }

CalTextVerdict too_many(const char* what, std::int64_t count, std::size_t capacity) {
  return unusable(std::to_string(count) + " " + what + " (the table holds 0 to " +
                  std::to_string(capacity) + ")");
}

// A negative count fails as well.
bool within(std::int64_t count, std::size_t capacity) {
  return count >= 0 && static_cast<std::uint64_t>(count) <= capacity;
}

// The lines before the version, then the version's five characters (such as 0.0.4).
std::array<char, kVersionChars> read_header(CalTextReader& in) {
  // Skips the first line's label through its tab, then the rest of that line, then the whole next
  // line, then the version line's label up to the space before the version.
  in.skip_to(kTab);
  in.skip_line();
  in.skip_line();
  in.skip_to(kTab);
  in.skip_to(' ');
  std::array<char, kVersionChars> version{};
  for (char& c : version) c = in.read_char();
  return version;
}

// Files from version 0.0.4 on carry the frequency calibration block.
bool has_freq_cal_block(const std::array<char, kVersionChars>& version) {
  // Only characters 0, 2 and 4 are compared. 0.0.4 and 0.0.9 qualify; 0.0.3 and 0.1.4 do not.
  return version[0] == '0' && version[2] == '0' &&
         static_cast<unsigned char>(version[4]) >= static_cast<unsigned char>('4');
}

// The reference clock entry is optional; its value is not used.
void skip_ref_clock(CalTextReader& in) {
  in.skip_to('*');
  // The label is the text between '*' and the next tab. When it is some other label, that tab is
  // consumed anyway and reading continues after it.
  if (in.skip_to(kTab) == kRefClockLabel) {
    (void)in.read_double();
    in.skip_to(kTab);
  }
}

CalTextVerdict read_freq_cal_block(CalTextReader& in, FreqCalBlock& block) {
  in.skip_to('#');
  in.skip_to(kTab);
  const std::int32_t rows = in.read_i32();
  if (!within(rows, kFreqCalRows))
    return too_many("frequency calibration rows", rows, kFreqCalRows);
  in.skip_to('#');
  in.skip_to(kTab);
  const std::int32_t columns = in.read_i32();
  if (!within(columns, kFreqCalColumns)) {
    return too_many("frequency calibration columns", columns, kFreqCalColumns);
  }
  // Both counts are within capacity here, so the low byte is the whole count and the loops stay
  // inside the fixed arrays.
  block.row_count = low_byte(rows);
  block.column_count = low_byte(columns);
  // In the text, each row is its value followed by column_count pairs, each a table_a value then a
  // table_b value.
  for (std::size_t i = 0; i < block.row_count; ++i) {
    block.row_value[i] = scaled(in.read_double(), 100.0);
    for (std::size_t j = 0; j < block.column_count; ++j) {
      block.table_a[i][j] = scaled(in.read_double(), 1000.0);
      block.table_b[i][j] = scaled(in.read_double(), 1000.0);
    }
  }
  return {};
}

}  // namespace

FreqCalBlock default_freq_cal_block() {
  FreqCalBlock block;
  // Used when the version predates the block: one row at 3000 with two table_a columns at 1626 and
  // every table_b cell zero.
  block.row_count = 1;
  block.row_value[0] = 3000;
  block.column_count = 2;
  block.table_a[0][0] = 1626;
  block.table_a[0][1] = 1626;
  return block;
}

CalTextVerdict parse_rf_cal_text(std::string_view text, const RfCalTables& tables) {
  tables.rf = RfCalTable{};
  // Works on local copies; the outputs are assigned only after every check has passed.
  StrategyTable strategy = tables.strategy;
  FreqCalBlock freq_cal;
  RfCalTable rf;
  CalTextReader in(text);

  if (has_freq_cal_block(read_header(in))) {
    if (CalTextVerdict verdict = read_freq_cal_block(in, freq_cal); !verdict.usable) return verdict;
  } else {
    freq_cal = default_freq_cal_block();
  }
  skip_ref_clock(in);

  const std::int32_t strategies = in.read_i32();
  if (!within(strategies, kMaxStrategies)) {
    return too_many("strategy values", strategies, kMaxStrategies);
  }
  in.skip_to(kTab);
  const std::int32_t segments = in.read_i32();
  if (!within(segments, kMaxFreqSegments)) {
    return too_many("frequency segments", segments, kMaxFreqSegments);
  }
  in.skip_to(kTab);
  // Only the low 16 bits of the integer count, read as unsigned, so -1 becomes 65535.0f.
  strategy.strategy_param = static_cast<float>(static_cast<std::uint16_t>(in.read_i32() & 0xffff));
  in.skip_to('*');
  in.skip_line();
  strategy.strategy_count = low_byte(strategies);
  strategy.segment_count = low_byte(segments);
  for (std::size_t k = 0; k < strategy.strategy_count; ++k) {
    strategy.strategy[k] = low_byte(in.read_i32());
  }

  in.skip_to(kTab);
  const std::int32_t points = in.read_i32();
  if (!within(points, kMaxRfPoints)) return too_many("RF points", points, kMaxRfPoints);

  // The segment rows follow the line holding '#'. Each row has five integers, and only the middle
  // three are kept.
  in.skip_to('#');
  in.skip_line();
  for (std::size_t s = 0; s < strategy.segment_count; ++s) {
    FreqSegment& segment = strategy.segments[s];
    (void)in.read_i64();  // segment number
    segment.start = in.read_i64();
    segment.stop = in.read_i64();
    segment.step = in.read_i64();
    (void)in.read_i64();  // trailing flag
  }

  in.skip_to('*');
  in.skip_to(kTab);
  rf.rf_param = in.read_u32();
  in.skip_to(kTab);
  rf.rf_columns = in.read_u32();
  // points is at most 8, so multiplying by a 32-bit column count cannot overflow 64 bits. The byte
  // check runs before anything is allocated from the product.
  const std::uint64_t entries = static_cast<std::uint64_t>(points) * rf.rf_columns;
  if (entries * sizeof(std::int16_t) > kMaxCalTransferBytes) {
    return unusable(std::to_string(points) + " RF points of " + std::to_string(rf.rf_columns) +
                    " columns need more than " + std::to_string(kMaxCalChunks) + " chunks");
  }
  rf.rf_points.assign(static_cast<std::size_t>(points), 0);
  rf.rf_data.assign(static_cast<std::size_t>(entries), 0);
  // Each point's part starts with a '*' label whose value follows a tab. After its '#' line come
  // rf_columns values, scaled to hundredths.
  for (std::size_t i = 0; i < rf.rf_points.size(); ++i) {
    in.skip_to('*');
    in.skip_to(kTab);
    rf.rf_points[i] = in.read_i16();
    in.skip_to('#');
    in.skip_line();
    for (std::size_t j = 0; j < rf.rf_columns; ++j) {
      rf.rf_data[i * rf.rf_columns + j] = scaled(in.read_double(), 100.0);
    }
  }

  tables.strategy = strategy;
  tables.freq_cal = freq_cal;
  tables.rf = std::move(rf);
  return {};
}

CalTextVerdict parse_iq_cal_text(std::string_view text, IqCalTable& iq) {
  iq = IqCalTable{};
  IqCalTable parsed;
  CalTextReader in(text);
  (void)read_header(in);  // the version does not change the IQ layout
  skip_ref_clock(in);

  parsed.iq_count = in.read_u32();
  in.skip_to(kTab);
  const std::int32_t points = in.read_i32();
  if (!within(points, kMaxIqPoints)) return too_many("IQ points", points, kMaxIqPoints);
  // The IQ header carries the first frequency: a table without one cannot be announced.
  if (parsed.iq_count == 0) return unusable("no IQ frequency");
  // The frequencies alone are sent as a table of at least one point per frequency.
  const std::uint64_t rows = points == 0 ? 1 : static_cast<std::uint64_t>(points);
  // Counting at least one row keeps the frequency count bounded even with no points, which also
  // bounds the iq_freqs allocation below.
  if (rows * parsed.iq_count * kIqEntryBytes > kMaxCalTransferBytes) {
    return unusable(std::to_string(points) + " IQ points at " + std::to_string(parsed.iq_count) +
                    " frequencies need more than " + std::to_string(kMaxCalChunks) + " chunks");
  }
  parsed.iq_points.assign(static_cast<std::size_t>(points), 0);
  for (std::int16_t& point : parsed.iq_points) {
    in.skip_to(kTab);
    point = in.read_i16();
  }

  const std::size_t count = parsed.iq_count;
  parsed.iq_freqs.assign(count, 0.0);
  parsed.iq_data.assign(parsed.iq_points.size() * count, IqEntry{});
  in.skip_to('#');
  in.skip_line();
  // The frequencies follow the line holding '#', one double each.
  for (double& frequency : parsed.iq_freqs) frequency = in.read_double();

  for (std::size_t i = 0; i < parsed.iq_points.size(); ++i) {
    IqEntry* row = parsed.iq_data.data() + i * count;
    // Each point has four blocks, each after its own '#' line and each holding one value per
    // frequency: a, b, c, then d. a and b are stored in thousandths; c and d are truncated to
    // whole numbers.
    const auto block = [&](auto store) {
      in.skip_to('#');
      in.skip_line();
      for (std::size_t j = 0; j < count; ++j) store(row[j], in.read_double());
    };
    block([](IqEntry& e, double v) { e.a = scaled(v, 1000.0); });
    block([](IqEntry& e, double v) { e.b = scaled(v, 1000.0); });
    block([](IqEntry& e, double v) { e.c = scaled(v, 1.0); });
    block([](IqEntry& e, double v) { e.d = scaled(v, 1.0); });
  }

  iq = std::move(parsed);
  return {};
}

std::string rf_table_problem(const RfCalTable& rf) {
  // Takes the table as given, so it checks that the sizes agree with each other as well as with
  // the capacities.
  if (rf.rf_points.size() > kMaxRfPoints) {
    return std::to_string(rf.rf_points.size()) + " RF points (the header holds at most " +
           std::to_string(kMaxRfPoints) + ")";
  }
  const std::uint64_t entries = static_cast<std::uint64_t>(rf.rf_points.size()) * rf.rf_columns;
  if (rf.rf_data.size() != entries) return "RF data does not match its points and columns";
  if (entries * sizeof(std::int16_t) > kMaxCalTransferBytes) {
    return "RF data needs more than " + std::to_string(kMaxCalChunks) + " chunks";
  }
  return {};
}

std::string iq_table_problem(const IqCalTable& iq) {
  // As in the parser, a table with no frequency is refused before any sizes are compared.
  if (iq.iq_count == 0) return "no IQ frequency";
  if (iq.iq_freqs.size() != iq.iq_count) return "IQ frequencies do not match their count";
  if (iq.iq_points.size() > kMaxIqPoints) {
    return std::to_string(iq.iq_points.size()) + " IQ points (the header holds at most " +
           std::to_string(kMaxIqPoints) + ")";
  }
  const std::uint64_t entries = static_cast<std::uint64_t>(iq.iq_points.size()) * iq.iq_count;
  if (iq.iq_data.size() != entries) return "IQ data does not match its points and frequencies";
  if (entries * kIqEntryBytes > kMaxCalTransferBytes) {
    return "IQ data needs more than " + std::to_string(kMaxCalChunks) + " chunks";
  }
  return {};
}

}  // namespace zr
