/*
 * Holds the ten parameter records as plain structs with zeroed defaults. For each record, a
 * RecordFields specialisation lists pointers to its members in byte order. kPackedSize and
 * packed_offset walk that list at compile time, summing the width of each field. encode and decode
 * fold over the same list, calling the put or get overload for each field at a running byte
 * position. The static_asserts at the end pin every size and offset to the documented layouts, so
 * any change to a list or a field type that moves a byte fails to compile.
 */
#pragma once
// The ten parameter records of the Generate* entry points (gen_signal_wave.h documents each field):
// packed, little-endian, no padding. The control library encodes them and the waveform library
// decodes them through the one field list of each record below, so the two sides cannot drift.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "platform/le_codec.hpp"

namespace zr {

// The field order here does not decide the packed layout; only the order in
// RecordFields<DigitalRecord> does. In the packed layout, the doubles sit at unaligned offsets
// such as 4 and 12.
struct DigitalRecord {
  std::uint32_t modulation = 0;
  double symbol_rate = 0.0;
  double deviation = 0.0;
  std::uint32_t option_a = 0;  // degree of the data sequence
  std::uint32_t option_b = 0;  // its start state
  std::uint32_t filter_type = 0;
  std::uint32_t filter_span = 0;
  std::uint32_t oversampling = 0;
  double filter_factor = 0.0;
};

struct AmRecord {
  double mod_frequency = 0.0;
  double depth = 0.0;  // percent
  std::uint32_t wave_shape = 0;
};

// plan_fm rejects a record whose mod_frequency is not positive, whose deviation is outside (0,
// rate / 2), or whose rate / mod_frequency is not a whole period of at least 2 samples.
struct FmRecord {
  double mod_frequency = 0.0;
  double deviation = 0.0;
  std::uint32_t wave_shape = 0;
};

struct DsssRecord {
  double symbol_rate = 0.0;
  std::uint32_t modulation = 0;
  std::uint32_t spread_order = 0;
  std::uint32_t filter_span = 0;
  std::uint32_t samples_per_chip = 0;
  double filter_factor = 0.0;
  std::uint32_t option_b = 0;  // start state of the data sequence
  std::uint32_t filter_type = 0;
};

struct PulseRecord {
  double width = 0.0;
  double period = 0.0;
};

struct MultitoneRecord {
  double phase = 0.0;
  std::uint32_t tones = 0;
  double spacing = 0.0;
};

struct StepSweepRecord {
  double start = 0.0;
  double stop = 0.0;
  std::uint32_t points = 0;
  double dwell = 0.0;
};

struct RampSweepRecord {
  double span = 0.0;
  double sub_time = 0.0;
  double sweep_time = 0.0;
};

struct OfdmRecord {
  double ofdm_value = 0.0;  // carried, not used
  std::uint32_t size = 0;
  std::uint32_t symbols = 0;
  std::uint32_t edge_low = 0;
  std::uint32_t edge_high = 0;
  std::uint32_t prefix_percent = 0;
  std::uint32_t taper_percent = 0;
  // encode writes 1 or 0. decode reads any nonzero byte as true, so a caller's byte of 2 still
  // means set.
  bool null_dc = false;  // one byte, 0 or 1
  std::uint32_t modulation = 0;
  bool pilots = false;  // one byte, 0 or 1
};

struct AwgnRecord {
  double bandwidth = 0.0;
  double duration = 0.0;
};

// The fields of each record in byte order.
template <typename Record>
struct RecordFields;

// The member pointers must appear in byte order. Swapping two entries changes the layout that
// encode writes and decode reads, and the offset asserts below catch that.
template <>
struct RecordFields<DigitalRecord> {
  // Class template argument deduction makes kList a tuple of the exact member-pointer types, such
  // as std::uint32_t DigitalRecord::*. The widths and overloads are chosen from those types.
  static constexpr std::tuple kList{
      &DigitalRecord::modulation,  &DigitalRecord::symbol_rate,  &DigitalRecord::deviation,
      &DigitalRecord::option_a,    &DigitalRecord::option_b,     &DigitalRecord::filter_type,
      &DigitalRecord::filter_span, &DigitalRecord::oversampling, &DigitalRecord::filter_factor};
};
template <>
struct RecordFields<AmRecord> {
  static constexpr std::tuple kList{&AmRecord::mod_frequency, &AmRecord::depth,
                                    &AmRecord::wave_shape};
};
template <>
struct RecordFields<FmRecord> {
  static constexpr std::tuple kList{&FmRecord::mod_frequency, &FmRecord::deviation,
                                    &FmRecord::wave_shape};
};
template <>
struct RecordFields<DsssRecord> {
  static constexpr std::tuple kList{&DsssRecord::symbol_rate,      &DsssRecord::modulation,
                                    &DsssRecord::spread_order,     &DsssRecord::filter_span,
                                    &DsssRecord::samples_per_chip, &DsssRecord::filter_factor,
                                    &DsssRecord::option_b,         &DsssRecord::filter_type};
};
template <>
struct RecordFields<PulseRecord> {
  static constexpr std::tuple kList{&PulseRecord::width, &PulseRecord::period};
};
template <>
struct RecordFields<MultitoneRecord> {
  static constexpr std::tuple kList{&MultitoneRecord::phase, &MultitoneRecord::tones,
                                    &MultitoneRecord::spacing};
};
template <>
struct RecordFields<StepSweepRecord> {
  static constexpr std::tuple kList{&StepSweepRecord::start, &StepSweepRecord::stop,
                                    &StepSweepRecord::points, &StepSweepRecord::dwell};
};
template <>
struct RecordFields<RampSweepRecord> {
  static constexpr std::tuple kList{&RampSweepRecord::span, &RampSweepRecord::sub_time,
                                    &RampSweepRecord::sweep_time};
};
template <>
struct RecordFields<OfdmRecord> {
  static constexpr std::tuple kList{&OfdmRecord::ofdm_value,    &OfdmRecord::size,
                                    &OfdmRecord::symbols,       &OfdmRecord::edge_low,
                                    &OfdmRecord::edge_high,     &OfdmRecord::prefix_percent,
                                    &OfdmRecord::taper_percent, &OfdmRecord::null_dc,
                                    &OfdmRecord::modulation,    &OfdmRecord::pilots};
};
template <>
struct RecordFields<AwgnRecord> {
  static constexpr std::tuple kList{&AwgnRecord::bandwidth, &AwgnRecord::duration};
};

namespace record_detail {

template <typename Member>
struct FieldOf;
// Strips the record from a pointer-to-member type. For example, double DigitalRecord::* yields
// double.
template <typename Record, typename Field>
struct FieldOf<Field Record::*> {
  using Type = Field;
};

template <typename Member>
constexpr std::size_t packed_width() {
  using Field = typename FieldOf<Member>::Type;
  // The widths are 8 for f64, 4 for u32 and 1 for a bool flag. Any other field type fails the
  // static_assert, so a new type needs a branch here and matching put and get overloads.
  if constexpr (std::is_same_v<Field, double>) {
    return 8;
  } else if constexpr (std::is_same_v<Field, std::uint32_t>) {
    return 4;
  } else {
    static_assert(std::is_same_v<Field, bool>, "a record field is f64, u32 or a u8 flag");
    return 1;
  }
}

template <typename A, typename B>
constexpr bool same_member(A a, B b) {
  // Pointers to members of different types cannot be compared with ==. Differing types therefore
  // answer false at compile time, and only same-typed members compare by value.
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

// Splits the bit pattern into two 32-bit words and writes the low word first. The eight bytes thus
// share the byte order that store_u32 gives a u32 field.
inline void put(std::uint8_t* at, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  store_u32(at, static_cast<std::uint32_t>(bits));
  store_u32(at + 4, static_cast<std::uint32_t>(bits >> 32));
}
inline void put(std::uint8_t* at, std::uint32_t value) { store_u32(at, value); }
inline void put(std::uint8_t* at, bool value) { *at = value ? 1 : 0; }

// Rebuilds the bit pattern from the low word at `at` and the high word at `at + 4`, the mirror of
// put.
inline void get(const std::uint8_t* at, double& value) {
  const std::uint64_t low = load_u32(at);
  const std::uint64_t high = load_u32(at + 4);
  value = std::bit_cast<double>(low | (high << 32));
}
inline void get(const std::uint8_t* at, std::uint32_t& value) { value = load_u32(at); }
inline void get(const std::uint8_t* at, bool& value) { value = *at != 0; }

}  // namespace record_detail

// Bytes of a record as the library reads it.
template <typename Record>
inline constexpr std::size_t kPackedSize = std::apply(
    [](auto... field) {
      // Fold over the widths. For AmRecord, 8 + 8 + 4 gives 20.
      return (std::size_t{0} + ... + record_detail::packed_width<decltype(field)>());
    },
    RecordFields<Record>::kList);

// Byte offset of a field in its packed record.
template <typename Record, typename Field>
constexpr std::size_t packed_offset(Field Record::*member) {
  // Sums the widths of the fields before `member`. For DsssRecord::option_b, 8 + 4 + 4 + 4 + 4 + 8
  // gives 32.
  std::size_t offset = 0;
  bool found = false;
  const auto step = [&](auto field) {
    // Once the member is found, later fields add nothing. A member absent from the list would get
    // the whole packed size as its offset.
    if (found) return;
    if (record_detail::same_member(field, member)) {
      found = true;
      return;
    }
    offset += record_detail::packed_width<decltype(field)>();
  };
  std::apply([&](auto... field) { (step(field), ...); }, RecordFields<Record>::kList);
  return offset;
}

template <typename Record>
using PackedRecord = std::array<std::uint8_t, kPackedSize<Record>>;

template <typename Record>
PackedRecord<Record> encode(const Record& record) {
  // Zero-initialised, although every byte is overwritten, because the field widths add up to the
  // array size.
  PackedRecord<Record> bytes{};
  std::size_t at = 0;
  const auto put_field = [&](auto field) {
    record_detail::put(bytes.data() + at, record.*field);
    at += record_detail::packed_width<decltype(field)>();
  };
  // A comma fold evaluates from left to right, so `at` advances in list order and each field lands
  // at its packed_offset.
  std::apply([&](auto... field) { (put_field(field), ...); }, RecordFields<Record>::kList);
  return bytes;
}

// Reads kPackedSize<Record> bytes; the entry point's caller guarantees that many.
template <typename Record>
Record decode(const void* packed) {
  const auto* bytes = static_cast<const std::uint8_t*>(packed);
  // The default member initialisers run first, then every listed field is overwritten from the
  // bytes.
  Record record;
  std::size_t at = 0;
  const auto get_field = [&](auto field) {
    record_detail::get(bytes + at, record.*field);
    at += record_detail::packed_width<decltype(field)>();
  };
  // The fold reads in list order, matching encode, so decode(encode(r).data()) gives back each
  // field of r.
  std::apply([&](auto... field) { (get_field(field), ...); }, RecordFields<Record>::kList);
  return record;
}

// The layouts gen_signal_wave.h documents; the library reads exactly these bytes.
static_assert(kPackedSize<DigitalRecord> == 48);
// The four u32 fields after deviation keep the f64 filter_factor at 40 and the total at 48.
static_assert(packed_offset(&DigitalRecord::modulation) == 0 &&
              packed_offset(&DigitalRecord::symbol_rate) == 4 &&
              packed_offset(&DigitalRecord::deviation) == 12 &&
              packed_offset(&DigitalRecord::option_a) == 20 &&
              packed_offset(&DigitalRecord::option_b) == 24 &&
              packed_offset(&DigitalRecord::filter_type) == 28 &&
              packed_offset(&DigitalRecord::filter_span) == 32 &&
              packed_offset(&DigitalRecord::oversampling) == 36 &&
              packed_offset(&DigitalRecord::filter_factor) == 40);
// For AM and FM, two f64 fields followed by the u32 wave_shape give 8 + 8 + 4 bytes.
static_assert(kPackedSize<AmRecord> == 20);
static_assert(packed_offset(&AmRecord::mod_frequency) == 0 &&
              packed_offset(&AmRecord::depth) == 8 && packed_offset(&AmRecord::wave_shape) == 16);
static_assert(kPackedSize<FmRecord> == 20);
static_assert(packed_offset(&FmRecord::mod_frequency) == 0 &&
              packed_offset(&FmRecord::deviation) == 8 &&
              packed_offset(&FmRecord::wave_shape) == 16);
// filter_factor sits at 24 because four u32 fields follow the 8-byte symbol_rate.
static_assert(kPackedSize<DsssRecord> == 40);
static_assert(packed_offset(&DsssRecord::symbol_rate) == 0 &&
              packed_offset(&DsssRecord::modulation) == 8 &&
              packed_offset(&DsssRecord::spread_order) == 12 &&
              packed_offset(&DsssRecord::filter_span) == 16 &&
              packed_offset(&DsssRecord::samples_per_chip) == 20 &&
              packed_offset(&DsssRecord::filter_factor) == 24 &&
              packed_offset(&DsssRecord::option_b) == 32 &&
              packed_offset(&DsssRecord::filter_type) == 36);
// Pulse, ramp sweep and AWGN hold only f64 fields, so each offset is a multiple of 8.
static_assert(kPackedSize<PulseRecord> == 16);
static_assert(packed_offset(&PulseRecord::width) == 0 && packed_offset(&PulseRecord::period) == 8);
// tones is a u32, so spacing starts at 12, not 16.
static_assert(kPackedSize<MultitoneRecord> == 20);
static_assert(packed_offset(&MultitoneRecord::phase) == 0 &&
              packed_offset(&MultitoneRecord::tones) == 8 &&
              packed_offset(&MultitoneRecord::spacing) == 12);
// points is a u32, so dwell starts at 20 and the record ends at 28.
static_assert(kPackedSize<StepSweepRecord> == 28);
static_assert(packed_offset(&StepSweepRecord::start) == 0 &&
              packed_offset(&StepSweepRecord::stop) == 8 &&
              packed_offset(&StepSweepRecord::points) == 16 &&
              packed_offset(&StepSweepRecord::dwell) == 20);
static_assert(kPackedSize<RampSweepRecord> == 24);
static_assert(packed_offset(&RampSweepRecord::span) == 0 &&
              packed_offset(&RampSweepRecord::sub_time) == 8 &&
              packed_offset(&RampSweepRecord::sweep_time) == 16);
// The two one-byte flags leave modulation at the odd offset 33. That gives 8 + 6 × 4 + 1 + 4 + 1 =
// 38 bytes.
static_assert(kPackedSize<OfdmRecord> == 38);
static_assert(packed_offset(&OfdmRecord::ofdm_value) == 0 &&
              packed_offset(&OfdmRecord::size) == 8 && packed_offset(&OfdmRecord::symbols) == 12 &&
              packed_offset(&OfdmRecord::edge_low) == 16 &&
              packed_offset(&OfdmRecord::edge_high) == 20 &&
              packed_offset(&OfdmRecord::prefix_percent) == 24 &&
              packed_offset(&OfdmRecord::taper_percent) == 28 &&
              packed_offset(&OfdmRecord::null_dc) == 32 &&
              packed_offset(&OfdmRecord::modulation) == 33 &&
              packed_offset(&OfdmRecord::pilots) == 37);
// Two f64 fields, 16 bytes, with no flags or u32 fields.
static_assert(kPackedSize<AwgnRecord> == 16);
static_assert(packed_offset(&AwgnRecord::bandwidth) == 0 &&
              packed_offset(&AwgnRecord::duration) == 8);

}  // namespace zr
