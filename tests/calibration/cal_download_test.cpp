// The calibration download on a recording bus: the console lines, the frames in order, the
// chunking and header fields, and where each failure stops it.
#include "calibration/cal_download.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "calfile/cal_table_bytes.hpp"
#include "calfile/cal_text_parser.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/diagnostics.hpp"
#include "protocol/opcodes.hpp"
#include "tests/calibration/cal_fixture.hpp"
#include "tests/support/frame_sequence.hpp"
#include "tests/support/recording_bus.hpp"
#include "tests/support/sealed_frame.hpp"
#include "zr_api.h"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::joined;
using testing::RecordingBus;
using testing::sealed;
using testing::SeenFrame;

// One acknowledged frame: the write, then the ready poll that confirms it.
std::vector<SeenFrame> acked(std::uint8_t opcode, std::size_t times = 1) {
  // Each repetition adds a write of the opcode and then a ready query.
  std::vector<SeenFrame> out;
  for (std::size_t i = 0; i < times; ++i) {
    out.push_back({'W', opcode});
    out.push_back({'Q', kOpQueryReady});
  }
  return out;
}
// The direction frame is written with no ready poll after it.
const std::vector<SeenFrame> kDirection = {{'W', kOpCalDownloadDirection}};
// The RF part in order: 14 strategy chunks, 2 frequency-calibration chunks, one header and one
// data chunk, each acknowledged.
const std::vector<SeenFrame> kRfTables =
    joined({acked(kOpCalStrategyTable, 14), acked(kOpCalFreqTable, 2), acked(kOpCalRfHeader),
            acked(kOpCalRfData)});
const std::vector<SeenFrame> kIqTables = joined({acked(kOpCalIqHeader), acked(kOpCalIqData)});

// The expected RF header: point count at byte 8, 16-bit points from byte 10 (eight of them end at
// byte 25), chunk count at 26, parameter at 28 and column count at 32. sealed fills and seals the
// rest of the frame.
Bytes rf_header_frame(const std::vector<std::int16_t>& points, std::uint16_t chunks,
                      std::uint32_t param, std::uint32_t columns) {
  return sealed(kOpCalRfHeader, [&](CommandFrame& frame) {
    std::uint8_t* at = frame.data();
    at[8] = static_cast<std::uint8_t>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      store_u16(at + 10 + 2 * i, static_cast<std::uint16_t>(points[i]));
    }
    store_u16(at + 26, chunks);
    store_u32(at + 28, param);
    store_u32(at + 32, columns);
  });
}

// The expected IQ header: first frequency and step as doubles at bytes 8 and 16, chunk count at
// 24, frequency count at 28, entry count at 32, point count at 36 and 16-bit points from 38.
Bytes iq_header_frame(double first, double step, std::uint16_t chunks, std::uint32_t count,
                      std::uint32_t entries, const std::vector<std::int16_t>& points) {
  return sealed(kOpCalIqHeader, [&](CommandFrame& frame) {
    std::uint8_t* at = frame.data();
    store_f64(at + 8, first);
    store_f64(at + 16, step);
    store_u16(at + 24, chunks);
    store_u32(at + 28, count);
    store_u32(at + 32, entries);
    at[36] = static_cast<std::uint8_t>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      store_u16(at + 38 + 2 * i, static_cast<std::uint16_t>(points[i]));
    }
  });
}

// Each text ends with a newline, as the console transcript records it.
std::string lines(std::initializer_list<const char*> texts) {
  std::string out;
  for (const char* text : texts) out += std::string(text) + "\n";
  return out;
}

class CalDownloadTest : public ::testing::Test {
 protected:
  // The clock and the console are swapped for the fixture's lifetime. clock_ and transcript_ are
  // declared before the scoped members that use them, so each is built first and outlives its
  // scope.
  CalDownloadTest() : installed_clock_(clock_), captured_(transcript_) {
    rc_.context.identity.model = testing::kSimModel;
    rc_.context.identity.uid_low = testing::kSimUid;
    // Every ready poll finds the MCU ready.
    bus().default_query_reply.bytes = {0, 1, 0};
  }

  RecordingBus& bus() { return *rc_.bus; }
  std::vector<SeenFrame> seen() const { return testing::seen_frames(*rc_.bus); }
  // The written frames of one opcode, in order.
  std::vector<Bytes> frames_of(std::uint8_t opcode) const {
    // The opcode is the first byte of every written frame.
    std::vector<Bytes> out;
    for (const Bytes& frame : rc_.bus->written()) {
      if (frame[0] == opcode) out.push_back(frame);
    }
    return out;
  }
  // The payloads of a chunked transfer joined in order, each chunk's sequence number checked.
  Bytes joined_chunks(std::uint8_t opcode) const {
    // Each chunk carries a 16-bit sequence number at byte 8 and 238 payload bytes, from 10 up to
    // 247. The sequence must match the chunk's position, starting at 0.
    Bytes out;
    const std::vector<Bytes> chunks = frames_of(opcode);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      EXPECT_EQ(load_u16(chunks[k].data() + 8), k);
      out.insert(out.end(), chunks[k].begin() + 10, chunks[k].begin() + 248);
    }
    return out;
  }
  std::int32_t download(std::uint8_t direction, CalDownload parts) {
    return download_caldata(rc_.context, direction, parts);
  }

  FakeClock clock_{std::chrono::microseconds(100)};
  ScopedClock installed_clock_;
  std::ostringstream transcript_;
  ScopedConsole captured_;
  testing::CalTestFolder folder_;
  testing::RecordingContext rc_;
};

TEST_F(CalDownloadTest, FullDownloadSendsEveryTableInOrderAndReportsEachStep) {
  testing::install_fixtures(folder_, testing::kOwnRfFile, testing::kOwnIqFile);
  ASSERT_EQ(download(kCalDirectionRam, CalDownload::kAll), ZR_OK);
  EXPECT_EQ(transcript_.str(), lines({"[CAL] Start download caldata, direction = RAM",
                                     "[CAL] Direction set done", "[CAL] RF cal file loaded",
                                     "[CAL] IQ cal file loaded", "[CAL] Strategy download ok",
                                     "[CAL] Freq cal download ok", "[CAL] RF cal download ok",
                                     "[CAL] IQ cal download ok", "[CAL] Download caldata DONE"}));
  EXPECT_EQ(seen(), joined({kDirection, kRfTables, kIqTables}));

  // What went out is what the files hold.
  StrategyTable strategy;
  FreqCalBlock freq_cal;
  RfCalTable rf;
  IqCalTable iq;
  ASSERT_TRUE(
      parse_rf_cal_text(testing::read_fixture(testing::kOwnRfFile), {strategy, freq_cal, rf})
          .usable);
  ASSERT_TRUE(parse_iq_cal_text(testing::read_fixture(testing::kOwnIqFile), iq).usable);

  // RAM is sent as direction byte 1 at offset 8.
  EXPECT_EQ(frames_of(kOpCalDownloadDirection).at(0),
            sealed(kOpCalDownloadDirection, [](CommandFrame& frame) { frame.data()[8] = 1; }));

  // 3128 bytes: 13 full chunks and one of 34 bytes, zero-filled after them.
  const Bytes strategy_sent = joined_chunks(kOpCalStrategyTable);
  // 14 chunks hold 3332 bytes. 3128 is 13 full chunks of 238 (3094 bytes) plus 34, and the rest of
  // the last chunk must be zero.
  ASSERT_EQ(strategy_sent.size(), 14u * 238u);
  const auto strategy_bytes = strategy_table_bytes(strategy);
  EXPECT_TRUE(std::equal(strategy_bytes.begin(), strategy_bytes.end(), strategy_sent.begin()));
  EXPECT_TRUE(std::all_of(strategy_sent.begin() + 3128, strategy_sent.end(),
                          [](std::uint8_t b) { return b == 0; }));
  const Bytes freq_sent = joined_chunks(kOpCalFreqTable);
  const auto freq_bytes = freq_cal_block_bytes(freq_cal);
  EXPECT_TRUE(std::equal(freq_bytes.begin(), freq_bytes.end(), freq_sent.begin()));

  // 3 points x 4 columns: 24 bytes, one chunk, announced as one.
  EXPECT_EQ(frames_of(kOpCalRfHeader).at(0), rf_header_frame({-3000, 0, 1000}, 1, 7, 4));
  const Bytes rf_sent = joined_chunks(kOpCalRfData);
  // Three points by four columns of 16-bit values make 24 bytes.
  EXPECT_EQ(Bytes(rf_sent.begin(), rf_sent.begin() + 24), rf_data_bytes(rf));

  // First frequency, second minus first, one chunk, 3 frequencies, 6 entries, the 2 points.
  EXPECT_EQ(frames_of(kOpCalIqHeader).at(0), iq_header_frame(1e9, 1e9, 1, 3, 6, {-2000, 0}));
  const Bytes iq_sent = joined_chunks(kOpCalIqData);
  // Six entries of four 16-bit values make 48 bytes.
  EXPECT_EQ(Bytes(iq_sent.begin(), iq_sent.begin() + 48), iq_data_bytes(iq));
}

TEST_F(CalDownloadTest, PartialDownloadsSendOnlyTheirTables) {
  testing::install_fixtures(folder_, testing::kOwnRfFile, testing::kOwnIqFile);
  ASSERT_EQ(download(0, CalDownload::kIq), ZR_OK);
  EXPECT_EQ(transcript_.str(), lines({"[CAL] Start download caldata, direction = FLASH",
                                     "[CAL] Direction set done", "[CAL] IQ cal file loaded",
                                     "[CAL] IQ cal download ok", "[CAL] Download caldata DONE"}));
  EXPECT_EQ(seen(), joined({kDirection, kIqTables}));
  // The flash direction goes out as byte 0.
  EXPECT_EQ(frames_of(kOpCalDownloadDirection).at(0)[8], 0);

  // The transcript and the recorded calls are cleared so the second download is judged on its own.
  transcript_.str("");
  bus().calls.clear();
  // Direction 7 is sent as the byte 7 while the console reports RAM, so the value passes through
  // as given and any non-zero value prints as RAM.
  ASSERT_EQ(download(7, CalDownload::kRf), ZR_OK);
  EXPECT_EQ(transcript_.str(), lines({"[CAL] Start download caldata, direction = RAM",
                                     "[CAL] Direction set done", "[CAL] RF cal file loaded",
                                     "[CAL] Strategy download ok", "[CAL] Freq cal download ok",
                                     "[CAL] RF cal download ok", "[CAL] Download caldata DONE"}));
  EXPECT_EQ(seen(), joined({kDirection, kRfTables}));
  EXPECT_EQ(frames_of(kOpCalDownloadDirection).at(0)[8], 7);
}

TEST_F(CalDownloadTest, DefaultFilesAreUsedWithAWarningLineAndTheDownloadSucceeds) {
  testing::install_fixtures(folder_, testing::kDefaultRfFile, testing::kDefaultIqFile);
  ASSERT_EQ(download(kCalDirectionRam, CalDownload::kAll), ZR_OK);
  EXPECT_NE(transcript_.str().find("[CAL] RF cal file loaded (default used)\n"
                                  "[CAL] IQ cal file loaded (default used)\n"),
            std::string::npos)
      << transcript_.str();
  EXPECT_TRUE(transcript_.str().ends_with("[CAL] Download caldata DONE\n"));
  // The default IQ file has a single frequency: its step is 0.
  EXPECT_EQ(frames_of(kOpCalIqHeader).at(0), iq_header_frame(2.4e9, 0.0, 1, 1, 1, {-1000}));
}

TEST_F(CalDownloadTest, AFileStepThatFailsStopsBeforeAnyTable) {
  std::string nine_points = testing::read_fixture(testing::kOwnRfFile);
  // Nine points is one more than the RF header holds. The replaced text is exactly the 11
  // characters of "RF points\t3".
  nine_points.replace(nine_points.find("RF points\t3"), 11, "RF points\t9");
  std::string no_frequency = testing::read_fixture(testing::kOwnIqFile);
  // The five characters "\t3\t2\t" are replaced so that the field read as 3 becomes 0.
  no_frequency.replace(no_frequency.find("\t3\t2\t"), 5, "\t0\t2\t");
  struct Case {
    const char* name;
    std::function<void()> files;
    CalDownload parts;
    std::int32_t status;
    const char* last_line;
  };
  const Case cases[] = {
      {"no RF file", [&] { testing::install_fixtures(folder_, testing::kOwnIqFile); },
       CalDownload::kAll, ZR_RF_CAL_MISSING, "[CAL][ERR] load RF cal file failed, status = -29"},
      {"no IQ file", [&] { testing::install_fixtures(folder_, testing::kOwnRfFile); },
       CalDownload::kAll, ZR_IQ_CAL_MISSING, "[CAL][ERR] load IQ cal file failed, status = -43"},
      {"RF table of nine points", [&] { folder_.write(testing::kOwnRfFile, nine_points); },
       CalDownload::kRf, ZR_RF_CAL_MISSING, "[CAL][ERR] load RF cal file failed, status = -29"},
      {"IQ table without a frequency",
       [&] {
         testing::install_fixtures(folder_, testing::kOwnRfFile);
         folder_.write(testing::kOwnIqFile, no_frequency);
       },
       CalDownload::kAll, ZR_IQ_CAL_MISSING, "[CAL][ERR] load IQ cal file failed, status = -43"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed so each case starts with only the files it installs.
    for (const char* name : {testing::kOwnRfFile, testing::kOwnIqFile}) folder_.remove(name);
    c.files();
    transcript_.str("");
    bus().calls.clear();
    std::ostringstream log;  // the unusable files' lines, tested with the files
    ScopedLogCapture capture(log);
    EXPECT_EQ(download(kCalDirectionRam, c.parts), c.status);
    EXPECT_TRUE(transcript_.str().ends_with(std::string(c.last_line) + "\n")) << transcript_.str();
    // Only the direction frame was written, so the files are loaded after the direction is set and
    // before any table goes out.
    EXPECT_EQ(seen(), kDirection);
  }
}

TEST_F(CalDownloadTest, ATransferOrDirectionFailureEndsWithItsStepsLine) {
  testing::install_fixtures(folder_, testing::kOwnRfFile, testing::kOwnIqFile);
  struct Case {
    const char* name;
    std::size_t good_writes;  // writes that succeed before the failing one
    const char* last_line;
  };
  // good_writes counts writes only, since the ready polls are queries. For "strategy", the
  // direction and 3 strategy chunks succeed and the fourth chunk fails. For "frequency
  // calibration", the direction, all 14 strategy chunks and the first frequency chunk succeed, so
  // the second frequency chunk fails.
  const Case cases[] = {
      {"direction", 0, "[CAL][ERR] set direction failed, status = -8"},
      {"strategy", 1 + 3, "[CAL][ERR] download strategy failed, status = -8"},
      {"frequency calibration", 1 + 14 + 1, "[CAL][ERR] download Freq cal failed, status = -8"},
      {"RF header", 1 + 14 + 2, "[CAL][ERR] download RF cal failed, status = -8"},
      {"RF data", 1 + 14 + 2 + 1, "[CAL][ERR] download RF cal failed, status = -8"},
      {"IQ header", 1 + 14 + 2 + 2, "[CAL][ERR] download IQ cal failed, status = -8"},
      {"IQ data", 1 + 14 + 2 + 2 + 1, "[CAL][ERR] download IQ cal failed, status = -8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transcript_.str("");
    bus().calls.clear();
    bus().write_statuses.assign(c.good_writes, ZR_OK);
    bus().write_statuses.push_back(ZR_BUS_USB_TRANSFER_FAILED);
    // The bus's transfer failure reaches the caller as ZR_TRANSPORT_FAILED whichever step it hits.
    EXPECT_EQ(download(kCalDirectionRam, CalDownload::kAll), ZR_TRANSPORT_FAILED);
    EXPECT_TRUE(transcript_.str().ends_with(std::string(c.last_line) + "\n")) << transcript_.str();
    // No write follows the failing one.
    EXPECT_EQ(bus().count(RecordingBus::Kind::kWrite), c.good_writes + 1);
  }
}

TEST_F(CalDownloadTest, TablesAtTheirPointLimitsFillTheirHeadersUpToTheNextField) {
  // Eight RF points end at byte 25, just before the chunk count.
  RfCalTable& rf = rc_.context.rf_cal;
  // Eight points by five columns make 40 values, or 80 bytes, which fit in one 238-byte chunk.
  rf.rf_points = {-3500, -2500, -1500, -500, 500, 1500, 2500, 3500};
  rf.rf_param = 9;
  rf.rf_columns = 5;
  for (int i = 0; i < 8 * 5; ++i) rf.rf_data.push_back(static_cast<std::int16_t>(i - 7));
  ASSERT_EQ(send_rf_table(rc_.context), ZR_OK);
  EXPECT_EQ(frames_of(kOpCalRfHeader).at(0), rf_header_frame(rf.rf_points, 1, 9, 5));
  const Bytes rf_sent = joined_chunks(kOpCalRfData);
  ASSERT_EQ(rf_sent.size(), 238u);
  EXPECT_EQ(Bytes(rf_sent.begin(), rf_sent.begin() + 2 * 8 * 5), rf_data_bytes(rf));

  // 107 IQ points end at byte 251, just before the checksum; 214 entries take 8 chunks.
  IqCalTable& iq = rc_.context.iq_cal;
  // Two frequencies give a step of 1.5e9 - 1e9 = 0.5e9.
  iq.iq_count = 2;
  iq.iq_freqs = {1e9, 1.5e9};
  for (int i = 0; i < 107; ++i) iq.iq_points.push_back(static_cast<std::int16_t>(-5300 + 100 * i));
  // 214 entries of 8 bytes make 1712 bytes. Seven chunks hold only 1666, so 8 chunks are needed.
  for (int k = 0; k < 214; ++k) {
    const auto v = static_cast<std::int16_t>(k);
    iq.iq_data.push_back({v, static_cast<std::int16_t>(-v), static_cast<std::int16_t>(v + 1000),
                          static_cast<std::int16_t>(v - 1000)});
  }
  ASSERT_EQ(send_iq_table(rc_.context), ZR_OK);
  const Bytes header = frames_of(kOpCalIqHeader).at(0);
  EXPECT_EQ(header, iq_header_frame(1e9, 0.5e9, 8, 2, 214, iq.iq_points));
  // The last point is -5300 + 100 * 106 = 5300, stored at byte 38 + 2 * 106 = 250.
  EXPECT_EQ(load_i16(header.data() + 250), 5300);  // the last point
  const Bytes iq_sent = joined_chunks(kOpCalIqData);
  ASSERT_EQ(iq_sent.size(), 8u * 238u);
  EXPECT_EQ(Bytes(iq_sent.begin(), iq_sent.begin() + 8 * 214), iq_data_bytes(iq));
}

TEST_F(CalDownloadTest, TablesThatDoNotFitTheirHeadersAreNotSent) {
  std::ostringstream log;
  ScopedLogCapture capture(log);
  // Nine points exceed the header. Two points by three columns announce six entries while rf_data
  // holds none. An empty IQ table has nothing to send.
  rc_.context.rf_cal.rf_points.assign(9, 1);
  EXPECT_EQ(send_rf_table(rc_.context), ZR_RF_CAL_MISSING);
  rc_.context.rf_cal.rf_points.assign(2, 1);
  rc_.context.rf_cal.rf_columns = 3;  // six entries announced, none held
  EXPECT_EQ(send_rf_table(rc_.context), ZR_RF_CAL_MISSING);
  rc_.context.iq_cal = {};
  EXPECT_EQ(send_iq_table(rc_.context), ZR_IQ_CAL_MISSING);
  // Not one of the refused tables produced bus traffic.
  EXPECT_TRUE(bus().calls.empty());
  // One diagnostic line for each table refused.
  const std::string lines = log.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  EXPECT_TRUE(lines.starts_with("RF calibration table not sent: ")) << lines;
  EXPECT_NE(lines.find("\nIQ calibration table not sent: "), std::string::npos) << lines;
}

}  // namespace
}  // namespace zr
