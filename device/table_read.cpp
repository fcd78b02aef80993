// Paged read of a table stored on the instrument (opcode 0x5b, then a 256-byte bus read per page).
#include <array>

#include "device/device_context.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"

namespace zr {
std::int32_t DeviceContext::read_table(std::uint8_t kind, std::uint16_t index,
                                       std::vector<std::uint8_t>& table) {
  const std::size_t size_on_entry = table.size();
  const auto fail = [&] {
    table.resize(size_on_entry);  // never hand back half a table
    return ZR_TRANSPORT_FAILED;
  };

  std::uint32_t page_count = 1;  // known after the first reply
  for (std::uint32_t page = 0; page < page_count; ++page) {
    CommandFrame frame(kOpReadTable);
    set_frame_u8(frame, fields::table_request::kKind, kind);
    set_frame_u16(frame, fields::table_request::kIndex, index);
    set_frame_u16(frame, fields::table_request::kPage, static_cast<std::uint16_t>(page));
    if (send_frame(frame) != ZR_OK) return fail();

    std::array<std::uint8_t, fields::table_page::kSize> reply{};
    std::uint32_t length = fields::table_page::kSize;
    if (bus->read(reply.data(), &length) != ZR_OK || length != fields::table_page::kSize)
      return fail();

    const std::uint16_t reply_count = load_u16(reply.data() + fields::table_page::kCount);
    const std::uint16_t reply_page = load_u16(reply.data() + fields::table_page::kNumber);
    const std::size_t valid = reply[fields::table_page::kValid];
    if (reply_page != page || valid > fields::table_page::kMaxData) return fail();
    if (page == 0) {
      // A reply carrying page 0 with a count of 0 contradicts itself.
      if (reply_count == 0) return fail();
      page_count = reply_count;
      table.reserve(size_on_entry + page_count * fields::table_page::kMaxData);
    } else if (reply_count != page_count) {
      return fail();
    }
    table.insert(table.end(), reply.begin() + fields::table_page::kData,
                 reply.begin() + static_cast<std::ptrdiff_t>(fields::table_page::kData + valid));
  }
  return ZR_OK;
}

}  // namespace zr
