#pragma once
// The instrument's identity texts and the identity record the open hands to the bus controller.
//
// The identity texts are product, serial and maker, 30 bytes each, unused bytes zero. The bus
// information carries them from byte 0 of its identity text; the identity record carries them
// from byte 6, so that the bus compares the two directly.
#include <cstddef>
#include <cstdint>

namespace zr {

namespace identity_text {
inline constexpr std::size_t kProduct = 0;
inline constexpr std::size_t kSerial = 30;
inline constexpr std::size_t kManufacturer = 60;
inline constexpr std::size_t kFieldSize = 30;
inline constexpr std::size_t kSize = 90;  // the three fields
}  // namespace identity_text

// The identity record: u32 magic, u16 USB product id, the identity texts, a flag and the device
// class.
inline constexpr std::size_t kIdentityRecordSize = 100;
namespace identity_record {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kProductId = 4;
inline constexpr std::size_t kText = 6;
inline constexpr std::size_t kFlag = 98;
inline constexpr std::size_t kClass = 99;
}  // namespace identity_record

inline constexpr std::uint32_t kIdentityMagic = 0x5A5A5A5A;
inline constexpr std::uint8_t kIdentityFlag = 1;

static_assert(identity_text::kManufacturer + identity_text::kFieldSize == identity_text::kSize);
static_assert(identity_record::kText + identity_text::kSize <= identity_record::kFlag);
static_assert(identity_record::kClass + 1 == kIdentityRecordSize);

}  // namespace zr
