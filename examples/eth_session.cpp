// A short session with an instrument's network service over the Ethernet bus: open, show what
// the instrument reports about itself, send one command frame, ask for the kernel information,
// close. Meant for the simulator, so it only talks to loopback addresses.
//
// Usage: eth_session ADDRESS PORT
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus_eth.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/identity_record.hpp"
#include "protocol/kernel_info.hpp"
#include "protocol/opcodes.hpp"

namespace {

// Collects bytes from offset up to the first zero or the field's end, whichever comes first, so a
// field filled to its full width still stops before the next field.
std::string identity_field(const zr::BusInfo& info, std::size_t offset) {
  std::string text;
  for (std::size_t i = offset;
       i < offset + zr::identity_text::kFieldSize && info.identity_text[i] != 0; ++i) {
    text.push_back(static_cast<char>(info.identity_text[i]));
  }
  return text;
}

// The top 16 bits are the major number and the next two bytes the minor and patch: 0x00010203
// gives "1.2.3".
std::string version_text(std::uint32_t word) {
  return std::to_string(word >> 16) + "." + std::to_string((word >> 8) & 0xFF) + "." +
         std::to_string(word & 0xFF);
}

bool parse_loopback(const char* text, ConnectionParams& params) {
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, text, &v4) == 1) {
    // s_addr holds the address in network order, so octets[0] is the first dotted number and any
    // 127.x.x.x address passes.
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&v4.s_addr);
    if (octets[0] != 127) return false;
    // 0 marks IPv4 with four address bytes; the IPv6 branch uses 1 with sixteen.
    params.address_family = 0;
    std::copy(octets, octets + 4, params.address);
    return true;
  }
  if (::inet_pton(AF_INET6, text, &v6) == 1) {
    // Only ::1 counts as loopback for IPv6.
    if (!IN6_IS_ADDR_LOOPBACK(&v6)) return false;
    params.address_family = 1;
    std::copy(v6.s6_addr, v6.s6_addr + 16, params.address);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: eth_session ADDRESS PORT\n");
    return 2;
  }
  ConnectionParams params{};
  params.interface = ZR_INTERFACE_ETH;
  params.timeout_ms = 2000;
  if (!parse_loopback(argv[1], params)) {
    std::fprintf(stderr, "eth_session: %s is not a loopback address\n", argv[1]);
    return 2;
  }
  // No end pointer is checked, so text after the digits is ignored ("80x" gives 80), and text with
  // no leading digits gives 0, which the range check refuses.
  const long port = std::strtol(argv[2], nullptr, 10);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "eth_session: bad port '%s'\n", argv[2]);
    return 2;
  }
  params.port = static_cast<std::uint16_t>(port);

  zr::bus_eth bus(params, 0, 0);
  const std::int32_t opened = bus.open();
  if (opened != ZR_OK) {
    std::fprintf(stderr, "eth_session: open failed with status %d\n", opened);
    return 1;
  }
  const zr::BusInfo& info = bus.info();
  std::printf("Connected to %s port %ld\n", argv[1], port);
  std::printf("  product:      %s\n", identity_field(info, zr::identity_text::kProduct).c_str());
  std::printf("  serial:       %s\n", identity_field(info, zr::identity_text::kSerial).c_str());
  std::printf("  manufacturer: %s\n",
              identity_field(info, zr::identity_text::kManufacturer).c_str());
  std::printf("  bus firmware: %s\n", version_text(info.firmware_version).c_str());
  std::printf("  link:         kind %u, %u MB/s\n", info.link_kind, info.link_bandwidth);

  // A zeroed frame whose first byte is the close opcode; the write's status is printed and the
  // session goes on whatever it is.
  std::vector<std::uint8_t> frame(zr::kFrameSize, 0);
  frame[0] = zr::kOpClose;
  auto length = static_cast<std::uint32_t>(frame.size());
  std::printf("Command frame of 256 bytes: status %d\n", bus.write(frame.data(), &length));

  const std::string_view query = zr::kKernelInfoCommand;
  std::vector<char> reply(4096);
  // In: the buffer's capacity; out: how many reply bytes came back, used as the print length
  // because the reply need not end in a zero.
  std::uint32_t reply_length = static_cast<std::uint32_t>(reply.size());
  const std::int32_t asked = bus.text_command(
      query.data(), static_cast<std::uint32_t>(query.size()), reply.data(), &reply_length);
  std::printf("Kernel information (status %d):\n%.*s", asked, static_cast<int>(reply_length),
              reply.data());
  // Ends the output with a newline when the reply did not end in one.
  if (reply_length > 0 && reply[reply_length - 1] != '\n') std::printf("\n");

  const std::int32_t closed = bus.close();
  std::printf("Closed: status %d\n", closed);
  // Exit 0 only when the close succeeds; a failed close or open exits 1, usage and argument errors
  // 2.
  return closed == ZR_OK ? 0 : 1;
}
