// Hand-written bytes of the wire, checked against both sides: the library's encoding in protocol/
// and the simulator's reading of them. The bytes are spelled out here, not produced by an
// encoder, so that neither side is only ever checked against the other through shared code.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/query_reply.hpp"
#include "platform/le_codec.hpp"
#include "protocol/bus_info.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/eth_protocol.hpp"
#include "protocol/eth_request.hpp"
#include "protocol/frame_checksum.hpp"
#include "protocol/mcu_frame.hpp"
#include "protocol/opcodes.hpp"
#include "protocol/query_replies.hpp"
#include "protocol/transfer_frame.hpp"
#include "sim/command_interpreter.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "sim/query_replies.hpp"
#include "sim/transfer_frame_parser.hpp"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Literal bytes at an offset; everything else in the buffer is zero.
struct Piece {
  // Position of the first literal byte inside the spelled buffer.
  std::size_t offset;
  Bytes bytes;
};

// Zero-fills size bytes and then copies each piece in turn, so a later piece overwrites an earlier
// one where they overlap; std::copy does no bounds check, so every piece must end within size.
// Example: spell(4, {{1, {0xAA}}}) gives 00 AA 00 00.
Bytes spell(std::size_t size, const std::vector<Piece>& pieces) {
  Bytes out(size, 0);
  for (const Piece& piece : pieces) {
    std::copy(piece.bytes.begin(), piece.bytes.end(), out.begin() + piece.offset);
  }
  return out;
}

// Copies the frame's storage into a vector so that it compares directly with a spelled golden
// buffer.
Bytes bytes_of(const CommandFrame& frame) { return {frame.bytes.begin(), frame.bytes.end()}; }

// ---- Command frames

struct FrameCase {
  std::string name;
  std::function<CommandFrame()> build;  // as the library builds it, sealed
  std::vector<Piece> golden;            // the whole frame, checksum included
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

// Builds a fresh list on each call; every build lambda goes through the library's own setters and
// seal_frame, never through the golden bytes.
std::vector<FrameCase> frame_cases() {
  return {
      {"close",
       [] {
         CommandFrame frame(kOpClose);
         // Sealing with nothing else set leaves only the opcode byte and the four checksum bytes
         // at the end non-zero in the golden frame.
         seal_frame(frame);
         return frame;
       },
       {{0, {0x34}}, {252, {0x20, 0x3a, 0x99, 0x97}}}},
      {"trigger",
       [] {
         CommandFrame frame(kOpConfigTrigger);
         // The golden frame shows this channel at offset 8 as a little-endian 16-bit value.
         set_frame_i16(frame, kChannelOffset, 2);
         set_frame_u8(frame, fields::trigger::kSelect, 1);
         set_frame_u8(frame, fields::trigger::kFlag1, 1);
         set_frame_u32(frame, fields::trigger::kCount, 5);
         seal_frame(frame);
         return frame;
       },
       {{0, {0x49}},
        {8, {0x02, 0x00}},
        {12, {0x01, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}},
        {252, {0xbe, 0x21, 0xd5, 0xbf}}}},
      {"stream rate",
       [] {
         CommandFrame frame(kOpTxConfigStream);
         set_frame_i16(frame, kChannelOffset, 1);
         // The rate lands at offset 16 as a little-endian double, eight bytes long.
         set_frame_f64(frame, fields::stream::kRate, 2.5e6);
         seal_frame(frame);
         return frame;
       },
       {{0, {0x50}},
        {8, {0x01, 0x00}},
        {16, {0x00, 0x00, 0x00, 0x00, 0xd0, 0x12, 0x43, 0x41}},
        {252, {0x29, 0xcc, 0x18, 0x4c}}}},
      {"playback page",
       [] {
         CommandFrame frame(kOpConfigPlayback);
         set_frame_u8(frame, fields::page::kCount, 1);
         set_frame_u8(frame, fields::page::kEntries, 2);
         namespace entry = fields::playback_entry;
         // In the golden frame the first entry's fields start at offset 16.
         const std::size_t first = fields::page::kFirstEntry;
         // Entries follow each other kSize apart; in the golden frame the second entry starts at
         // offset 32.
         const std::size_t second = first + entry::kSize;
         set_frame_u16(frame, first + entry::kSegment, 3);
         set_frame_u32(frame, first + entry::kRepeats, 4);
         set_frame_f64(frame, first + entry::kValue, 1.5);
         set_frame_u16(frame, second + entry::kSegment, 7);
         set_frame_u32(frame, second + entry::kRepeats, 1);
         set_frame_f64(frame, second + entry::kValue, -2.0);
         seal_frame(frame);
         return frame;
       },
       {{0, {0x32}},
        {10, {0x01, 0x00, 0x02}},
        {16, {0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}},
        {24, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x3f}},
        {32, {0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {40, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0}},
        {252, {0xcc, 0xc3, 0x17, 0x76}}}},
      {"node MCU data",
       [] {
         const Bytes piece{0x01, 0x02, 0x03};
         // mcu_frame returns a finished frame, so there is no separate seal_frame call in this
         // case.
         return mcu_frame(kMcuNode, kMcuData, piece);
       },
       {{0, {0xfd, 0x35}}, {4, {0x01, 0x02, 0x03}}, {252, {0x25, 0x23, 0x72, 0x63}}}},
  };
}

class CommandFrameGolden : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CommandFrameGolden, LibraryBuildsTheBytesAndTheSimulatorTakesThem) {
  const FrameCase& c = GetParam();
  // The golden buffer is kFrameSize bytes of zeros plus the pieces, so any stray byte the library
  // sets anywhere else fails the comparison.
  const Bytes golden = spell(kFrameSize, c.golden);
  EXPECT_EQ(bytes_of(c.build()), golden);

  // The simulator reads the hand-written bytes, not the library's output, so each side is checked
  // against the literal frame on its own.
  const sim::FrameVerdict verdict = sim::CommandInterpreter::check(golden);
  EXPECT_EQ(verdict.opcode, golden[0]);
  EXPECT_EQ(verdict.check, sim::FrameCheck::kValid);
  // One flipped payload bit must break the checksum on the simulator's side too.
  Bytes damaged = golden;
  // No case puts a piece at offset 100, so the byte there is zero everywhere and the flip to 0x10
  // changes payload only.
  damaged[100] ^= 0x10;
  EXPECT_EQ(sim::CommandInterpreter::check(damaged).check, sim::FrameCheck::kBadChecksum);
}

// Test names may not contain spaces, so "playback page" becomes playback_page.
INSTANTIATE_TEST_SUITE_P(Frames, CommandFrameGolden, ::testing::ValuesIn(frame_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// The simulator acts on the fields where the library put them.
TEST(CommandFrameGoldenFields, SimulatorReadsTheTriggerAndPlaybackFields) {
  sim::ModelConfig config = sim::default_model_config();
  // Four channels, so the channel 2 named by the trigger frame exists in the model.
  config.instrument.channel_count = 4;
  sim::InstrumentModel model(config);
  std::vector<FrameCase> cases = frame_cases();
  for (const FrameCase& c : cases) {
    if (c.name == "trigger" || c.name == "playback page") {
      // Only these two cases are fed to the model; it takes the spelled golden bytes, not
      // library-built ones.
      model.write(spell(kFrameSize, c.golden));
    }
  }
  // No rejections means the model accepted both frames, so the field checks below are meaningful.
  ASSERT_TRUE(model.rejections().empty());
  const sim::SimChannelState trigger = model.channel_states().at(2);
  EXPECT_EQ(trigger.trigger_select, 1);
  EXPECT_EQ(trigger.trigger_flag1, 1);
  EXPECT_EQ(trigger.trigger_flag2, 0);
  EXPECT_EQ(trigger.trigger_count, 5);

  // The list is looked up at 0; the playback frame set no channel field.
  const auto list = model.playback_list(0);
  ASSERT_TRUE(list.has_value());
  // Each entry reads back as segment, repeats and value, in the order the library wrote them.
  EXPECT_EQ(list->entries, (std::vector<sim::PlaybackEntry>{{3, 4, 1.5}, {7, 1, -2.0}}));
}

// ---- Transfer frame: the first download frame of segment 3, 16 words at word 0x100.

TEST(TransferFrameGolden, FirstDownloadFrameHeaderAndEndWord) {
  // Eight copies of these eight bytes give the 64 payload bytes.
  const Bytes payload = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // 64 payload bytes: 8 units. The header takes 8160 bytes, the padding the other 8160.
  Bytes full_payload;
  for (int k = 0; k < 8; ++k) {
    full_payload.insert(full_payload.end(), payload.begin(), payload.end());
  }
  // A 16384-byte buffer, which must equal kDownloadFrameSize for the comparison with the built
  // frame to pass.
  const Bytes golden = spell(
      16384, {
                 {0, {0x90, 0xeb, 0x90, 0xeb, 0x00, 0x00, 0x00, 0x00}},   // sync word
                 {8, {0xf8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},   // header units 1016
                 {16, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // payload units 8
                 {24, {0xfb, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // padding units 1019
                 {32, {0x02, 0x00, 0x00, 0x00}},                          // descriptor kind
                 {56, {0x03, 0x00, 0x00, 0x00,                            // segment number
                       0x10, 0x00, 0x00, 0x00,                            // length in words
                       0x80, 0x00, 0x00, 0x00,                            // start / 2
                       0x80, 0x00, 0x00, 0x00,                            // span
                       0x01, 0x00, 0x00, 0x00}},
                 {88, {0x02, 0x00, 0x00, 0x00}},   // descriptor kind again
                 {112, {0x00, 0x00, 0x00, 0x10}},  // rate word
                 {8160, full_payload},
                 {16376, {0x37, 0x81, 0x37, 0x81, 0x00, 0x00, 0x00, 0x00}},  // end word
             });

  // Sixteen words from 0x100 through 0x10f inclusive: 0x10f - 0x100 + 1 = 16.
  const WaveformSegment segment{.length = 16, .start_address = 0x100, .end_address = 0x10f};
  const SegmentDescriptor descriptor = segment_descriptor(TransferMode::kDownload, 3, segment);
  Bytes built(kDownloadFrameSize, 0xaa);  // stale bytes: the builder must write every one
  build_transfer_frame(built, full_payload, &descriptor);
  EXPECT_EQ(built, golden);

  sim::TransferFrameView view;
  // The parser's result is empty for this well-formed frame, and the view is filled in.
  ASSERT_FALSE(sim::parse_transfer_frame(golden, view).has_value());
  // The header size reported matches the offset 8160 at which the golden payload starts.
  EXPECT_EQ(view.header_size, 8160u);
  EXPECT_EQ(Bytes(view.payload.begin(), view.payload.end()), full_payload);
  ASSERT_TRUE(view.segment.has_value());
  EXPECT_EQ(view.segment->number, 3u);
  EXPECT_EQ(view.segment->length_words, 16u);
  EXPECT_EQ(view.segment->start_address, 0x100u);
  // The frame holds 0x80 both in the field marked start / 2 and in the span; the view reports the
  // start as 0x100, twice the stored value, and the span as stored.
  EXPECT_EQ(view.segment->span, 0x80u);
}

// ---- Identity query reply (0x89)

TEST(QueryReplyGolden, IdentityReplyIsWrittenAndReadAtTheSameBytes) {
  // The reply is kReplySize bytes; everything outside these pieces is zero.
  const Bytes golden = spell(kReplySize, {
                                             {0, {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01}},
                                             {8, {0x84, 0x00}},  // model 132
                                             {10, {0x01, 0x00}},
                                             {12, {0x00, 0x02, 0x01, 0x00}},  // MCU 1.2.0
                                             {16, {0x01, 0x03, 0x02, 0x00}},  // FPGA 2.3.1
                                             {50, {0x0a, 0x00, 0x00, 0x00}},
                                             {54, {0x0b, 0x00, 0x00, 0x00}},
                                             {58, {0x0c, 0x00, 0x00, 0x00}},
                                             {76, {0xee, 0xff, 0xc0, 0x00}},
                                         });
  sim::InstrumentConfig config = sim::default_instrument_config();
  // Designated initializers must follow the declaration order of the identity fields.
  config.identity = {.model = 132,
                     .uid_low = 0x0123456789abcdefull,
                     .uid_high = 0x00c0ffeeu,
                     .info_word = 1,
                     .mcu_version = 0x00010200,
                     .fpga_version = 0x00020301,
                     .aux1 = 10,
                     .aux2 = 11,
                     .aux3 = 12};
  std::array<std::uint8_t, kReplySize> encoded{};
  ASSERT_TRUE(sim::encode_query_reply(kOpQueryIdentity, config, {}, encoded));
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), golden);

  std::array<std::uint8_t, kReplySize> reply{};
  std::copy(golden.begin(), golden.end(), reply.begin());
  DeviceStatus status;
  // Decodes the literal bytes, so the library's reading is checked apart from the simulator's
  // encoder.
  decode_reply(kOpQueryIdentity, reply, status);
  EXPECT_EQ(status.model, 132);
  EXPECT_EQ(status.uid_low, 0x0123456789abcdefull);
  EXPECT_EQ(status.uid_high, 0x00c0ffeeu);
  EXPECT_EQ(status.info_word, 1);
  EXPECT_EQ(status.mcu_version, 0x00010200u);
  EXPECT_EQ(status.fpga_version, 0x00020301u);
  EXPECT_EQ(status.aux1, 10u);
  EXPECT_EQ(status.aux2, 11u);
  EXPECT_EQ(status.aux3, 12u);
}

// ---- Ethernet requests and replies, against the simulator's network service on loopback

// A blocking loopback client with a receive time-out, so a silent service fails the test.
class LoopbackClient {
 public:
  // The socket is opened in the initializer; if it fails, fd_ is -1, connect then fails too, and
  // connected() reports false.
  explicit LoopbackClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Without this five-second limit, a service that never answers would leave recv blocked and
    // the test hanging.
    timeval wait{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The outcome is stored rather than asserted here, and each test checks connected() right
    // after construction.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // The client owns the descriptor; copying is deleted so that it is closed only once.
  ~LoopbackClient() { ::close(fd_); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return connected_; }
  bool send(const Bytes& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Loops because a stream socket may hand back fewer bytes than asked; a time-out, a close or an
  // error ends the loop early.
  Bytes receive(std::size_t count) {
    Bytes out(count);
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = ::recv(fd_, out.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A short read returns a shorter buffer, so the comparison fails instead of matching against
    // stale zeros.
    out.resize(got);
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The simulator's default bus information as the open's reply carries it: status 0, link kind 3,
// 625 MB/s, firmware 1.2.3, three time-outs of 2000 ms, the identity texts, release 0x0100.
Bytes golden_open_reply() {
  // Only the characters are copied, with no terminator; spell leaves the rest of each text field
  // zero.
  auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  // Five bytes of message head plus a 286-byte body make 291 bytes; the two-byte release at 289
  // ends exactly at the end.
  return spell(5 + 286, {
                            {0, {0x01, 0x1e, 0x01, 0x00, 0x00}},  // final reply, 286 bytes
                            {5, {0x00, 0x00, 0x00, 0x00}},        // status
                            {9, {0x03, 0x00, 0x00, 0x00}},        // link kind
                            {13, {0x71, 0x02, 0x00, 0x00}},       // 625 MB/s
                            {17, {0x03, 0x02, 0x01, 0x00}},       // firmware 1.2.3
                            {21, {0xd0, 0x07, 0x00, 0x00}},       // three time-outs
                            {25, {0xd0, 0x07, 0x00, 0x00}},
                            {29, {0xd0, 0x07, 0x00, 0x00}},
                            {33, text("Signal Generator")},
                            {63, text("ZRSIM-0000-0001")},
                            {93, text("Simulated Instrument Works")},
                            {289, {0x00, 0x01}},  // device release
                        });
}

struct ExchangeCase {
  std::string name;
  Bytes request;
  Bytes reply;                                // the whole final reply message
  std::function<eth::RequestFields()> build;  // the library's request fields
};

TEST(EthGolden, SimulatorAnswersHandWrittenRequestsWithHandWrittenReplies) {
  sim::InstrumentModel model;
  sim::NetworkService service(model);
  std::string error;
  // Port 0 lets the system pick a free port; service.port() gives the one actually bound.
  ASSERT_TRUE(service.start("127.0.0.1", 0, error)) << error;
  LoopbackClient client(service.port());
  ASSERT_TRUE(client.connected());
  // The greeting is all zeros, and the service answers it with four zero bytes before any request.
  ASSERT_TRUE(client.send(Bytes(eth::kGreetingSize, 0)));
  EXPECT_EQ(client.receive(4), Bytes(4, 0));

  // Every case goes over the same connection, in the listed order.
  const std::vector<ExchangeCase> cases = {
      {"open",
       {0x02, 0x00, 0x00, 0x00},
       golden_open_reply(),
       [] { return eth::RequestFields(eth::Opcode::kOpen); }},
      {"set time-out 1500 ms",
       {0x04, 0x00, 0x00, 0x00, 0xdc, 0x05, 0x00, 0x00},
       {0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xdc, 0x05, 0x00, 0x00},
       [] { return eth::RequestFields(eth::Opcode::kSetTimeout).u32(1500); }},
      {"bus information",
       {0x12, 0x00, 0x00, 0x00},
       {0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
        0x00, 0x00, 0x71, 0x02, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00},
       [] { return eth::RequestFields(eth::Opcode::kReadBusInfo); }},
      {"read block of 3",
       {0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00},
       {0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02},
       [] { return eth::RequestFields(eth::Opcode::kReadBlock).u32(3); }},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const eth::RequestFields fields = c.build();  // bytes() views into it
    EXPECT_EQ(Bytes(fields.bytes().begin(), fields.bytes().end()), c.request);
    ASSERT_TRUE(client.send(c.request));
    // Exactly the expected number of bytes is read; extra bytes from the service would stay queued
    // and spoil the next case's reply.
    EXPECT_EQ(client.receive(c.reply.size()), c.reply);
  }
}

TEST(EthGolden, LibraryReadsTheOpenReplyFieldByField) {
  const Bytes message = golden_open_reply();
  // The reader starts past the message head, at the status field.
  LeReader reader(std::span<const std::uint8_t>(message).subspan(eth::kMessageHeadSize));
  std::int32_t status = -1;
  BusInfo info;
  ASSERT_TRUE(read_bus_info_reply(reader, status, info));
  // Nothing left over shows that the reader consumes exactly the body, no more and no less.
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(info.link_kind, 3u);
  EXPECT_EQ(info.link_bandwidth, 625u);
  EXPECT_EQ(info.firmware_version, 0x00010203u);
  EXPECT_EQ(info.transfer_timeout_ms, 2000u);
  EXPECT_EQ(info.timeout2_ms, 2000u);
  EXPECT_EQ(info.timeout3_ms, 2000u);
  // identity_text is a fixed array; reading from kSerial stops at the first zero, which the
  // spelled padding supplies right after the serial text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.identity_text.data()) +
                        identity_text::kSerial),
            "ZRSIM-0000-0001");
  EXPECT_EQ(info.device_release, 0x0100);

  // One byte short of the release: refused, not half read.
  LeReader short_reader(std::span<const std::uint8_t>(message).subspan(eth::kMessageHeadSize,
                                                                       eth_bus_info::kSize - 1));
  // The reader sees eth_bus_info::kSize - 1 bytes.
  EXPECT_FALSE(read_bus_info_reply(short_reader, status, info));
}

}  // namespace
}  // namespace zr
