/*
 * Builds the record that sets the instrument's USB strings and hands it to the bus. variant_of
 * maps the model to a product name, product id and device class, and identity_serial turns the
 * model and the two uid parts into the serial text. build_identity_record packs a magic word, the
 * product id, the three texts, a flag and the class into a zero-filled record. identify_device
 * builds that record from the context's identity and writes it to the bus.
 */
#include "device/usb_identity.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/le_codec.hpp"

namespace zr {
namespace {

constexpr std::string_view kManufacturer = "Manufacturer";

struct Variant {
  std::string_view product_name;
  std::uint16_t product_id;
  std::uint8_t device_class;
};

constexpr Variant kSignalGenerator{"Signal Generator", 0x0A01, 1};
constexpr Variant kSpectrumAnalyzer{"Spectrum Analyzer", 0x010A, 2};
constexpr Variant kOtherInstrument{"Test & Measurment Device", 0x010A, 1};

// The model's tens select the instrument family.
Variant variant_of(std::uint16_t model) {
  // Integer division drops the units digit: model 135 gives 13, a signal generator; 142 gives 14,
  // a spectrum analyzer; any other model, such as 99 or 150, gets the generic entry, which shares
  // the analyzer's product id but keeps class 1.
  switch (model / 10) {
    case 13:
      return kSignalGenerator;
    case 14:
      return kSpectrumAnalyzer;
    default:
      return kOtherInstrument;
  }
}

// std::to_chars does not depend on any locale, so the text is the same as in the "C" locale.
template <typename Unsigned>
void append_padded(std::string& out, Unsigned value, int base, std::size_t width) {
  // 24 chars hold the 20 decimal digits of the largest 64-bit value, so to_chars has room for any
  // value passed here.
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, base);
  const auto length = static_cast<std::size_t>(result.ptr - digits.data());
  // Zeros go in front only when the digits are short: width 3 turns model 7 into "007", while 1234
  // stays four digits.
  if (length < width) out.append(width - length, '0');
  out.append(digits.data(), length);
}

// offset: of the field within the identity texts.
void put_text(IdentityRecord& record, std::size_t offset, std::string_view text) {
  // Longer texts are cut at the field size; shorter ones leave the rest of the field at the zeros
  // from record{}.
  const std::size_t length = std::min(text.size(), identity_text::kFieldSize);
  std::copy_n(text.begin(), length,
              record.begin() + static_cast<std::ptrdiff_t>(identity_record::kText + offset));
}

}  // namespace

std::string identity_serial(std::uint16_t model, std::uint32_t uid_high, std::uint64_t uid_low) {
  std::string serial;
  append_padded(serial, model, 10, 3);
  // Model 142 with uid_high 0 and uid_low 0x1f gives "142_000000000000001f"; with both uid parts
  // zero, just "142".
  if (uid_high != 0 || uid_low != 0) {
    serial += '_';
    if (uid_high != 0) append_padded(serial, uid_high, 16, 8);
    if (uid_low != 0) append_padded(serial, uid_low, 16, 16);
  }
  return serial;
}

IdentityRecord build_identity_record(const DeviceIdentity& identity) {
  const Variant variant = variant_of(identity.model);
  IdentityRecord record{};
  store_u32(record.data() + identity_record::kMagic, kIdentityMagic);
  store_u16(record.data() + identity_record::kProductId, variant.product_id);
  put_text(record, identity_text::kProduct, variant.product_name);
  put_text(record, identity_text::kSerial,
           identity_serial(identity.model, identity.uid_high, identity.uid_low));
  put_text(record, identity_text::kManufacturer, kManufacturer);
  record[identity_record::kFlag] = kIdentityFlag;
  record[identity_record::kClass] = variant.device_class;
  return record;
}

std::int32_t identify_device(DeviceContext& context) {
  if (!context.bus) return ZR_TRANSPORT_FAILED;
  const IdentityRecord record = build_identity_record(context.identity);
  const std::int32_t status = context.bus->write_identity(record.data(), kIdentityRecordSize);
  // Any non-zero bus status is reported as ZR_TRANSPORT_FAILED; the bus's own code is not passed
  // on.
  if (status != ZR_OK) return ZR_TRANSPORT_FAILED;
  return ZR_OK;
}

}  // namespace zr
