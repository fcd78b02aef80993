// Stored tables read page by page: every 256-byte bus read takes its bytes from the input (a
// short or empty rest is a short or missing page). The first byte picks a plain read_table or
// the open's read of all four level tables with their segment grid.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "device/device_context.hpp"
#include "device/level_tables.hpp"
#include "fuzz/fuzz_support.hpp"
#include "tests/support/recording_bus.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static zr::testing::RecordingContext fixture;
  zr::DeviceContext& context = fixture.context;
  zr::testing::RecordingBus& bus = *fixture.bus;
  bus.calls.clear();
  context.open_tables = {};
  context.strategy_table = {};

  zr::fuzz::InputCursor input(data, size);
  const std::uint8_t mode = input.u8();
  bus.read_handler = [&input](std::uint32_t room) {
    zr::testing::BusReply reply;
    if (input.empty()) {
      reply.status = ZR_BUS_ETH_NO_REPLY;
      return reply;
    }
    const auto page = input.take(room);
    reply.bytes.assign(page.begin(), page.end());
    return reply;
  };

  if (mode & 1) {
    (void)zr::read_level_tables(context);
    // Whatever was kept must be consistent with the grid it was read against.
    const std::size_t grid = context.open_tables.freq_grid.size();
    if (context.open_tables.upper_levels.entries.size() % std::max<std::size_t>(grid, 1) != 0) {
      __builtin_trap();
    }
  } else {
    std::vector<std::uint8_t> table(mode >> 1, 0xAB);
    const std::size_t before = table.size();
    const std::uint8_t kind = input.u8();
    const std::uint16_t index = input.u16();
    if (context.read_table(kind, index, table) != ZR_OK && table.size() != before) {
      __builtin_trap();  // a failed read hands back the table as it was
    }
  }
  bus.read_handler = nullptr;
  // The bus's record of every read would otherwise grow with the calls made.
  bus.calls.clear();
  return 0;
}
