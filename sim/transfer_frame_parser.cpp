/*
 * Validates a transfer frame built from fixed-size units and reports the first fault it finds. It
 * checks, in order, the frame size, the sync and end words, that each counted unit has a zero high
 * half, and that the header, payload and padding counts add up to the frame. The header may carry
 * a segment descriptor, which read_descriptor checks; every other header byte and all padding must
 * be zero. On success, out gets the header size, a view of the payload inside frame, and the
 * descriptor fields when present.
 */
#include "sim/transfer_frame_parser.hpp"

#include <algorithm>

#include "platform/le_codec.hpp"
#include "protocol/transfer_frame.hpp"
#include "protocol/waveform_memory_layout.hpp"

namespace zr::sim {
namespace {

// Byte offset just past the descriptor words.
constexpr std::size_t kDescriptorEnd = kTransferHeaderOffset + 4 * kDescriptorWords;
// The leading units, the smallest header area and the end word.
constexpr std::size_t kSmallestFrame = kMinTransferHeader + kTransferUnit;

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The u32 in the low half of the unit at offset at; false when its high half is not zero.
bool read_unit(std::span<const std::uint8_t> frame, std::size_t at, std::uint32_t& value) {
  value = load_u32(frame.data() + at);
  return load_u32(frame.data() + at + 4) == 0;
}

std::optional<FrameFault> read_descriptor(std::span<const std::uint8_t> frame,
                                          SegmentFields& out) {
  std::uint32_t words[kDescriptorWords];
  for (std::size_t i = 0; i < kDescriptorWords; ++i) {
    words[i] = load_u32(frame.data() + kTransferHeaderOffset + 4 * i);
  }
  // Words from kNumber through kSpan are free fields. Of the rest, the two kind words, the one
  // word and the rate word must equal their constants, and every other word must be zero.
  for (std::size_t i = 0; i < kDescriptorWords; ++i) {
    std::uint32_t expected = 0;
    if (i == descriptor_word::kKind || i == descriptor_word::kKindAgain) {
      expected = kDescriptorKind;
    } else if (i == descriptor_word::kOne) {
      expected = kDescriptorOne;
    } else if (i == descriptor_word::kRate) {
      expected = kDescriptorRate;
    } else if (i >= descriptor_word::kNumber && i <= descriptor_word::kSpan) {
      continue;
    }
    if (words[i] != expected) return FrameFault::kDescriptor;
  }
  if (words[descriptor_word::kLength] == 0 ||
      words[descriptor_word::kSpan] % kDescriptorSpanBlock != 0)
    return FrameFault::kDescriptor;
  // The descriptor holds the start in half units, so it is doubled. The sum is done in 64 bits and
  // cannot wrap. Example: half start 100 and length 50 give start 200, accepted only when 250 <=
  // kWaveformMemoryWords.
  const std::uint64_t start = std::uint64_t{words[descriptor_word::kHalfStart]} * 2;
  if (start + words[descriptor_word::kLength] > kWaveformMemoryWords)
    return FrameFault::kOutsideMemory;
  out.number = words[descriptor_word::kNumber];
  out.length_words = words[descriptor_word::kLength];
  out.start_address = static_cast<std::uint32_t>(start);
  out.span = words[descriptor_word::kSpan];
  return std::nullopt;
}

}  // namespace

std::optional<FrameFault> parse_transfer_frame(std::span<const std::uint8_t> frame,
                                               TransferFrameView& out) {
  const std::size_t size = frame.size();
  // Refusing a size off the unit grid, or below the smallest frame, keeps every fixed-offset read
  // below inside the frame.
  if (size % kTransferUnit != 0 || size < kSmallestFrame) return FrameFault::kFrameSize;
  std::uint32_t sync = 0;
  std::uint32_t end = 0;
  std::uint32_t h = 0;
  std::uint32_t d = 0;
  std::uint32_t p = 0;
  // The framing words first: a frame that is not one at all is named for them.
  const bool sync_whole = read_unit(frame, 0, sync);
  const bool end_whole = read_unit(frame, size - kTransferUnit, end);
  if (sync != kTransferSyncWord) return FrameFault::kSyncWord;
  if (end != kTransferEndWord) return FrameFault::kEndWord;
  // High halves are checked only after both framing words match.
  if (!sync_whole || !end_whole || !read_unit(frame, kTransferUnit, h) ||
      !read_unit(frame, 2 * kTransferUnit, d) || !read_unit(frame, 3 * kTransferUnit, p)) {
    return FrameFault::kUnitHighHalf;
  }
  // 64-bit: the counts come from outside and may be anything.
  const std::uint64_t header = (std::uint64_t{h} + kLeadingUnits) * kTransferUnit;
  const std::uint64_t payload = std::uint64_t{d} * kTransferUnit;
  // Padding count p takes p+1 units: p zero units plus the end word's unit. So p=0 still leaves
  // room for the end word.
  const std::uint64_t padding = (std::uint64_t{p} + 1) * kTransferUnit;
  if (header + payload + padding != size) return FrameFault::kUnitsDisagree;
  // Checked only after the sum agrees, so a short header is named only for a frame whose counts
  // are consistent.
  if (header < kMinTransferHeader) return FrameFault::kHeaderTooShort;

  const std::size_t header_size = static_cast<std::size_t>(header);
  const std::size_t payload_end = header_size + static_cast<std::size_t>(payload);
  std::size_t zero_from = kTransferHeaderOffset;
  std::optional<SegmentFields> segment;
  // An all-zero descriptor area means the frame carries no segment. Any nonzero byte there makes
  // it a descriptor that must pass read_descriptor, and the zero check then starts after it.
  if (!all_zero(frame.subspan(kTransferHeaderOffset, kDescriptorEnd - kTransferHeaderOffset))) {
    SegmentFields fields;
    if (const auto fault = read_descriptor(frame, fields)) return fault;
    segment = fields;
    zero_from = kDescriptorEnd;
  }
  if (!all_zero(frame.subspan(zero_from, header_size - zero_from))) {
    return FrameFault::kHeaderNotZero;
  }
  // The padding checked runs from the payload end up to, but not including, the end word's unit.
  if (!all_zero(frame.subspan(payload_end, size - kTransferUnit - payload_end))) {
    return FrameFault::kPaddingNotZero;
  }
  out.header_size = header_size;
  // The payload is a view into frame, so frame must outlive any use of out.payload.
  out.payload = frame.subspan(header_size, payload_end - header_size);
  out.segment = segment;
  return std::nullopt;
}

}  // namespace zr::sim
