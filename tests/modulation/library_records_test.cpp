// The records handed to the waveform library: a caller's record with a different value in every
// field goes through the control library's encoding and comes back through the decoding the
// waveform library's entry points use, field by field; the bytes sit at the offsets the library
// documents (written out here by hand, so that no side is checked only against itself).
#include "waveform/library_records.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <vector>

#include "modulation/record_from_params.hpp"
#include "platform/le_codec.hpp"

namespace zr {
namespace {

// kF64 is read as two 32-bit words, low one first. kU32 is one word and kU8 a single byte.
enum class Width { kF64, kU32, kU8 };

// Each row is checked twice: the decoded value against sent, and the raw bytes at offset against
// sent.
struct Field {
  const char* name;
  Width width;
  std::size_t offset;  // as gen_signal_wave.h documents it
  double sent;         // the caller's value, as the library should see it
  double decoded;      // what the waveform library's decoding read
};

struct Kind {
  std::vector<std::uint8_t> bytes;
  std::vector<Field> fields;
};

// The packed record is copied into a vector so that its length can be compared with the size the
// library reads.
template <typename Record>
std::vector<std::uint8_t> encoded(const Record& record) {
  const PackedRecord<Record> packed = encode(record);
  return {packed.begin(), packed.end()};
}

// The double is rebuilt from its bits, so the comparison is exact rather than approximate.
double value_at(const std::vector<std::uint8_t>& bytes, Width width, std::size_t offset) {
  switch (width) {
    case Width::kF64: {
      const std::uint64_t low = load_u32(bytes.data() + offset);
      const std::uint64_t high = load_u32(bytes.data() + offset + 4);
      return std::bit_cast<double>(low | (high << 32));
    }
    case Width::kU32:
      return load_u32(bytes.data() + offset);
    // kU8 falls here: one byte, as used for the OFDM flags.
    default:
      return bytes[offset];
  }
}

Kind digital() {
  // Every field differs from the others, so two swapped fields would fail.
  const DigitalModParams p{7, 1.25e6, 3.5e4, 17, 29, 2, 12, 6, 0.45};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<DigitalRecord>(bytes.data());
  return {bytes,
          {{"modulation", Width::kU32, 0, 7, static_cast<double>(r.modulation)},
           {"symbol_rate", Width::kF64, 4, 1.25e6, r.symbol_rate},
           {"deviation", Width::kF64, 12, 3.5e4, r.deviation},
           {"option_a", Width::kU32, 20, 17, static_cast<double>(r.option_a)},
           {"option_b", Width::kU32, 24, 29, static_cast<double>(r.option_b)},
           {"filter_type", Width::kU32, 28, 2, static_cast<double>(r.filter_type)},
           {"filter_span", Width::kU32, 32, 12, static_cast<double>(r.filter_span)},
           {"oversampling", Width::kU32, 36, 6, static_cast<double>(r.oversampling)},
           {"filter_factor", Width::kF64, 40, 0.45, r.filter_factor}}};
}

Kind am() {
  const AmParams p{1234.5, 67.25, 3};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<AmRecord>(bytes.data());
  return {bytes,
          {{"mod_frequency", Width::kF64, 0, 1234.5, r.mod_frequency},
           {"depth", Width::kF64, 8, 67.25, r.depth},
           {"wave_shape", Width::kU32, 16, 3, static_cast<double>(r.wave_shape)}}};
}

Kind fm() {
  const FmParams p{2500.5, 7500.25, 4};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<FmRecord>(bytes.data());
  return {bytes,
          {{"mod_frequency", Width::kF64, 0, 2500.5, r.mod_frequency},
           {"deviation", Width::kF64, 8, 7500.25, r.deviation},
           {"wave_shape", Width::kU32, 16, 4, static_cast<double>(r.wave_shape)}}};
}

Kind dsss() {
  const DsssParams p{2.5e5, 9, 6, 10, 8, 0.3, 41, 4};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<DsssRecord>(bytes.data());
  return {bytes,
          {{"symbol_rate", Width::kF64, 0, 2.5e5, r.symbol_rate},
           {"modulation", Width::kU32, 8, 9, static_cast<double>(r.modulation)},
           {"spread_order", Width::kU32, 12, 6, static_cast<double>(r.spread_order)},
           {"filter_span", Width::kU32, 16, 10, static_cast<double>(r.filter_span)},
           {"samples_per_chip", Width::kU32, 20, 8, static_cast<double>(r.samples_per_chip)},
           {"filter_factor", Width::kF64, 24, 0.3, r.filter_factor},
           {"option_b", Width::kU32, 32, 41, static_cast<double>(r.option_b)},
           {"filter_type", Width::kU32, 36, 4, static_cast<double>(r.filter_type)}}};
}

Kind pulse() {
  const PulseParams p{1.5e-6, 4.25e-6};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<PulseRecord>(bytes.data());
  return {
      bytes,
      {{"width", Width::kF64, 0, 1.5e-6, r.width}, {"period", Width::kF64, 8, 4.25e-6, r.period}}};
}

Kind multitone() {
  const MultitoneParams p{0.75, 5, 2e5};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<MultitoneRecord>(bytes.data());
  return {bytes,
          {{"phase", Width::kF64, 0, 0.75, r.phase},
           {"tones", Width::kU32, 8, 5, static_cast<double>(r.tones)},
           {"spacing", Width::kF64, 12, 2e5, r.spacing}}};
}

Kind step_sweep() {
  // The caller gives centre and span; the library takes the two ends.
  const StepSweepParams p{1e9, 4e6, 11, 2.5e-4};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<StepSweepRecord>(bytes.data());
  // The ends are 1e9 − 4e6 / 2 = 998e6 and 1e9 + 4e6 / 2 = 1002e6. Both are whole numbers, so the
  // exact comparison holds.
  return {bytes,
          {{"start", Width::kF64, 0, 998e6, r.start},
           {"stop", Width::kF64, 8, 1002e6, r.stop},
           {"points", Width::kU32, 16, 11, static_cast<double>(r.points)},
           {"dwell", Width::kF64, 20, 2.5e-4, r.dwell}}};
}

Kind ramp_sweep() {
  const RampSweepParams p{3e7, 2e-4, 8e-4};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<RampSweepRecord>(bytes.data());
  return {bytes,
          {{"span", Width::kF64, 0, 3e7, r.span},
           {"sub_time", Width::kF64, 8, 2e-4, r.sub_time},
           {"sweep_time", Width::kF64, 16, 8e-4, r.sweep_time}}};
}

Kind ofdm() {
  // Any non-zero flag travels as 1; the two flags differ so that a swap shows.
  const OfdmParams p{2.5, 128, 33, 7, 9, 20, 40, 5, 12, 0, 1e6};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<OfdmRecord>(bytes.data());
  // The flag 5 is expected as 1. modulation sits at the odd offset 33 right after the one-byte
  // null_dc, and pilots ends the record at 38 bytes. The trailing 1e6 has no row here.
  return {bytes,
          {{"ofdm_value", Width::kF64, 0, 2.5, r.ofdm_value},
           {"size", Width::kU32, 8, 128, static_cast<double>(r.size)},
           {"symbols", Width::kU32, 12, 33, static_cast<double>(r.symbols)},
           {"edge_low", Width::kU32, 16, 7, static_cast<double>(r.edge_low)},
           {"edge_high", Width::kU32, 20, 9, static_cast<double>(r.edge_high)},
           {"prefix_percent", Width::kU32, 24, 20, static_cast<double>(r.prefix_percent)},
           {"taper_percent", Width::kU32, 28, 40, static_cast<double>(r.taper_percent)},
           {"null_dc", Width::kU8, 32, 1, r.null_dc ? 1.0 : 0.0},
           {"modulation", Width::kU32, 33, 12, static_cast<double>(r.modulation)},
           {"pilots", Width::kU8, 37, 0, r.pilots ? 1.0 : 0.0}}};
}

Kind awgn() {
  const AwgnParams p{3e7, 0.02};
  const auto bytes = encoded(library_record(p));
  const auto r = decode<AwgnRecord>(bytes.data());
  return {bytes,
          {{"bandwidth", Width::kF64, 0, 3e7, r.bandwidth},
           {"duration", Width::kF64, 8, 0.02, r.duration}}};
}

// The sizes show the records are packed without padding. For example, multitone is 8 + 4 + 8 = 20
// bytes and digital ends with a double at offset 40, making 48.
TEST(LibraryRecords, EveryFieldReachesTheWaveformLibraryAtItsDocumentedOffset) {
  const struct {
    const char* kind;
    std::size_t size;  // as the library reads it
    std::function<Kind()> build;
  } cases[] = {
      {"digital", 48, digital},
      {"AM", 20, am},
      {"FM", 20, fm},
      {"spread spectrum", 40, dsss},
      {"pulse", 16, pulse},
      {"multitone", 20, multitone},
      {"step sweep", 28, step_sweep},
      {"ramp sweep", 24, ramp_sweep},
      {"OFDM", 38, ofdm},
      {"noise", 16, awgn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Kind kind = c.build();
    // An ASSERT, so the offsets are never read past a record that came out shorter.
    ASSERT_EQ(kind.bytes.size(), c.size);
    for (const Field& f : kind.fields) {
      SCOPED_TRACE(f.name);
      // Exact equality: the encoding copies each value's bits, so even 0.45 and 0.3 must match bit
      // for bit.
      EXPECT_EQ(f.decoded, f.sent);
      EXPECT_EQ(value_at(kind.bytes, f.width, f.offset), f.sent);
    }
  }
}

}  // namespace
}  // namespace zr
