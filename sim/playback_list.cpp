/*
 * Assembles playback lists per channel from page frames. take_page checks each page, appends its
 * used entries to the channel's pending list and, on the last page, moves the pending entries into
 * the channel's complete list, which list returns. Pages must arrive as 0..count-1 with one count
 * throughout. Page 0 always restarts the pending list. A refused page drops whatever was pending,
 * while the last complete list stays.
 */
#include "sim/playback_list.hpp"

#include <algorithm>

#include "protocol/command_fields.hpp"
#include "protocol/command_frame.hpp"

namespace zr::sim {
namespace {

namespace playback = fields::playback_entry;

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<FrameFault> PlaybackLists::take_page(std::span<const std::uint8_t> frame,
                                                   std::int16_t channel) {
  // operator[] creates a channel's state on its first page, so any channel number is accepted.
  Channel& state = channels_[channel];
  const std::uint8_t count = frame[fields::page::kCount];
  const std::uint8_t index = frame[fields::page::kIndex];
  const std::uint8_t entries = frame[fields::page::kEntries];
  // Each refusal clears page_count, so the next page must be page 0 of a new list.
  auto refuse = [&](FrameFault fault) {
    state.pending.clear();
    state.page_count = 0;
    return fault;
  };
  // Every page but the last is full, so a short one is as wrong as an empty one.
  const bool last = index + 1 == count;
  // Example with count 3: pages 0 and 1 must hold exactly kPerPage entries, and page 2 any number
  // from 1 to kPerPage.
  if (index >= count || entries == 0 || entries > playback::kPerPage ||
      (!last && entries != playback::kPerPage)) {
    return refuse(FrameFault::kPlaybackPage);
  }
  if (index == 0) {
    state.pending.clear();
    state.page_count = count;
    state.next_page = 0;
  } else if (state.page_count != count || state.next_page != index) {
    return refuse(FrameFault::kPlaybackOrder);
  }

  for (std::size_t k = 0; k < playback::kPerPage; ++k) {
    const auto slot =
        frame.subspan(fields::page::kFirstEntry + playback::kSize * k, playback::kSize);
    // Slots past the entry count must be wholly zero, not just their padding.
    if (k >= entries) {
      if (!all_zero(slot)) return refuse(FrameFault::kPlaybackEntry);
      continue;
    }
    if (slot[playback::kPadding] != 0 || slot[playback::kPadding + 1] != 0) {
      return refuse(FrameFault::kPlaybackEntry);
    }
    // Entries are appended in page order, then slot order, so the finished list keeps the order
    // the pages carried.
    state.pending.push_back(PlaybackEntry{load_u16(slot.data() + playback::kSegment),
                                          load_u32(slot.data() + playback::kRepeats),
                                          load_f64(slot.data() + playback::kValue)});
  }
  ++state.next_page;
  if (last) {
    state.complete.entries = std::move(state.pending);
    state.complete.pages = count;
    ++state.complete.lists_taken;
    state.has_complete = true;
    state.pending.clear();
    state.page_count = 0;
  }
  return std::nullopt;
}

std::optional<PlaybackList> PlaybackLists::list(std::int16_t channel) const {
  const auto it = channels_.find(channel);
  // A channel with only a partial list, or none at all, yields nothing.
  if (it == channels_.end() || !it->second.has_complete) return std::nullopt;
  return it->second.complete;
}

}  // namespace zr::sim
