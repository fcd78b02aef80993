// Channel control, waveform download and streaming under transport faults.
#include <vector>

#include "bus/bus_usb.hpp"
#include "sim/usb/usb_descriptor_set.hpp"
#include "tests/faults/fault_harness.hpp"

namespace zr::faults {
namespace {

using Kind = sim::UsbFaultKind;
namespace rq = usb_request;
const Transport kEth = Transport::kEth;
const Transport kUsb = Transport::kUsb;

// One 16384-byte download frame, or one 65536-byte stream frame, of distinct samples.
constexpr std::size_t kDownloadSamples = 4024;
// samples() makes two int16 values per sample. So 4024 samples are 16096 bytes of values, and
// 16312 samples are 65248 bytes.
constexpr std::size_t kStreamSamples = 16312;

// Each value is i times 7919, wrapped to 16 bits. Because 7919 is odd, no value repeats within
// 65536 values. The largest request here, 2 * 16312 samples or 65248 values, stays below that.
std::vector<std::int16_t> samples(std::size_t count) {
  std::vector<std::int16_t> values(2 * count);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int16_t>(i * 7919);
  return values;
}

// Counts the frames that the simulated instrument has recorded on this link.
std::size_t frames_received(Link& link) { return link.instrument.model().frame_records().size(); }

// ---- Channel control ---------------------------------------------------------------------------

std::int32_t start(Link& link) { return channel_start(&link.channel); }
std::int32_t cw(Link& link) { return tx_config_cw(&link.channel); }
std::int32_t output(Link& link) { return tx_config_output(&link.channel, 1, 0); }
std::int32_t trigger(Link& link) {
  TriggerConfig config{};
  config.trigger_select = 1;
  config.trigger_count = 3;
  return channel_config_trigger(&link.channel, &config);
}
// The stop frames after a failed one are not sent: the instrument has the frames before it only.
template <std::size_t kReceived>
std::int32_t stop_failing_after(Link& link) {
  // Returns the stop's status only when exactly kReceived frames reached the instrument. Any other
  // count becomes kBrokenPromise, which no row expects, so the row fails on its status.
  const std::int32_t status = channel_stop(&link.channel);
  return frames_received(link) == kReceived ? status : kBrokenPromise;
}
std::int32_t stop(Link& link) { return channel_stop(&link.channel); }

class ChannelFaults : public ::testing::TestWithParam<Scenario> {};
TEST_P(ChannelFaults, ReturnsItsStatusAndLeavesTheContextAsSpecified) { run_on_link(GetParam()); }

// A missing reply or a dropped link leaves the link failing. A refused, late, oversized, stalled
// or zero-length answer leaves it usable. Side messages before the reply do not disturb the output
// call. A refused or stalled stream reset inside the stop still gives ZR_OK.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ChannelFaults,
    ::testing::Values(
        Scenario{"StartWriteRefused", kEth, {"rule first=2 count=1 status=-5"}, start,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"StartWriteLate", kEth, {std::string("rule first=2 count=1 ") + kLate}, start,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"CwWriteUnanswered", kEth, {"rule first=2 count=1 no-reply"}, cw,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"OutputAfterTheLinkDropped", kEth, {"close-after 1"}, output,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"OutputAfterSideMessages", kEth, {"rule first=2 count=1 side=2"}, output, ZR_OK,
                 Afterwards::kUsable},
        Scenario{"TriggerReplyOversized", kEth, {"rule first=2 count=1 reply-length=5000000"},
                 trigger, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"StopDroppedAfterItsFirstFrame", kEth, {"close-after 2"}, stop_failing_after<1>,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        // A failed stream reset inside the stop is not reported.
        Scenario{"StopWithItsStreamResetRefused", kEth, {"rule opcode=11 status=-5"}, stop, ZR_OK,
                 Afterwards::kUsable},
        Scenario{"StartWriteStalled", kUsb, {"", {control_fault(rq::kWrite, Kind::kStall)}}, start,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"CwWriteMovesNothing", kUsb,
                 {"", {control_fault(rq::kWrite, Kind::kShortReply, 0)}}, cw, ZR_TRANSPORT_FAILED,
                 Afterwards::kUsable},
        Scenario{"TriggerWriteNeverCompletes", kUsb, {"", {control_fault(rq::kWrite, Kind::kHang)}},
                 trigger, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"StopFirstFrameStalled", kUsb, {"", {control_fault(rq::kWrite, Kind::kStall)}},
                 stop_failing_after<0>, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"StopWithItsStreamResetStalled", kUsb,
                 {"", {control_fault(rq::kStreamStop, Kind::kStall)}}, stop, ZR_OK,
                 Afterwards::kUsable}),
    row_name<Scenario>);

// ---- Waveform download and streaming ----------------------------------------------------------

std::int32_t download(Link& link) {
  // There are kDownloadSamples samples, which is 8048 int16 values, and the call is given the
  // sample count.
  const std::vector<std::int16_t> values = samples(kDownloadSamples);
  std::uint16_t segment = 0xFFFF;
  return tx_download_waveform(&link.device, values.data(), kDownloadSamples, &segment);
}
std::int32_t stream(Link& link) {
  // samples() is asked for 2 * kStreamSamples samples, which is 65248 values. tx_send_stream takes
  // the sample count, as am_stream passes its pair count.
  const std::vector<std::int16_t> values = samples(2 * kStreamSamples);  // two frames
  return tx_send_stream(&link.channel, values.data(), 2 * kStreamSamples);
}
std::int32_t clear(Link& link) { return tx_clear_waveform(&link.device); }
std::int32_t playback(Link& link) {
  // There are two playback entries, both on segment 0, repeated once and twice, with values 1.0
  // and 2.0. The last argument is their count.
  const std::uint16_t segments[2] = {0, 0};
  const std::uint32_t repeats[2] = {1, 2};
  const double values[2] = {1.0, 2.0};
  return tx_config_playback(&link.channel, segments, repeats, values, 2);
}

class WaveformFaults : public ::testing::TestWithParam<Scenario> {};
TEST_P(WaveformFaults, ReturnsItsStatusAndLeavesTheContextAsSpecified) {
  run_on_link(GetParam());
}

// A cancelled frame gives ZR_TRANSFER_CANCELLED and leaves the link usable. An unanswered frame,
// or a connection cut inside a frame, leaves it failing. On USB a bulk hang is reported as a
// cancellation, while a bulk stall or a zero-length move is reported as a transport failure.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, WaveformFaults,
    ::testing::Values(
        Scenario{"DownloadFrameCancelled", kEth, {"rule opcode=8 status=-303"}, download,
                 ZR_TRANSFER_CANCELLED, Afterwards::kUsable},
        Scenario{"DownloadFrameRefused", kEth, {"rule opcode=8 status=-5"}, download,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"DownloadFrameUnanswered", kEth, {"rule opcode=8 no-reply"}, download,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"DownloadDroppedInsideItsFrame", kEth, {"drop-in-payload 3 1000"}, download,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"DownloadAnnouncementRefused", kEth, {"rule opcode=5 status=-5"}, download,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"StreamFirstFrameCancelled", kEth, {"rule opcode=8 status=-303"}, stream,
                 ZR_TRANSFER_CANCELLED, Afterwards::kUsable},
        Scenario{"StreamFrameLate", kEth, {std::string("rule opcode=8 ") + kLate}, stream,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"ClearWriteRefused", kEth, {"rule first=2 count=1 status=-5"}, clear,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"PlaybackAfterTheLinkDropped", kEth, {"close-after 1"}, playback,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"DownloadFrameTimedOut", kUsb, {"", {bulk_fault(sim::kSimBulkOut, Kind::kHang)}},
                 download, ZR_TRANSFER_CANCELLED, Afterwards::kUsable},
        Scenario{"DownloadFrameStalled", kUsb, {"", {bulk_fault(sim::kSimBulkOut, Kind::kStall)}},
                 download, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"DownloadFrameMovesNothing", kUsb,
                 {"", {bulk_fault(sim::kSimBulkOut, Kind::kShortReply, 0)}}, download,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"StreamFrameTimedOut", kUsb, {"", {bulk_fault(sim::kSimBulkOut, Kind::kHang)}},
                 stream, ZR_TRANSFER_CANCELLED, Afterwards::kUsable},
        Scenario{"ClearWriteStalled", kUsb, {"", {control_fault(rq::kWrite, Kind::kStall)}}, clear,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"PlaybackWriteNeverCompletes", kUsb,
                 {"", {control_fault(rq::kWrite, Kind::kHang)}}, playback, ZR_TRANSPORT_FAILED,
                 Afterwards::kUsable}),
    row_name<Scenario>);

}  // namespace
}  // namespace zr::faults
