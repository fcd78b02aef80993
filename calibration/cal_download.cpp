/*
 * Drives the calibration download. download_caldata selects the direction with one plain frame,
 * parses the RF and/or IQ files into the context's tables, and only then sends the tables, so a
 * file error stops the download before any table is sent. Each send_* turns one table of the
 * context into bytes. The RF and IQ tables first get a header frame with their sizes through
 * send_acknowledged, and every table's bytes then go through send_chunked under its own opcode.
 * report and file_loaded print one console line per step and decide whether the step counts as
 * success.
 */
#include "calibration/cal_download.hpp"

#include <string>

#include "calfile/cal_files.hpp"
#include "calfile/cal_table_bytes.hpp"
#include "calfile/cal_text_parser.hpp"
#include "calibration/cal_messages.hpp"
#include "platform/console.hpp"
#include "platform/diagnostics.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"

namespace zr {
namespace {

// Prints the step's line and passes its status on.
std::int32_t report(std::int32_t status, const char* done, const char* failed) {
  if (status == ZR_OK) {
    console() << done << std::endl;
  } else {
    console() << failed << status << std::endl;
  }
  return status;
}

// A file step: 0 or the default warning are success, the warning shown after the loaded line.
bool file_loaded(std::int32_t status, std::int32_t default_used, const char* loaded,
                 const char* failed) {
  // The default warning (ZR_DEFAULT_RF_CAL or ZR_DEFAULT_IQ_CAL) passes as success, so the default
  // tables are sent and the download can still end with 0.
  if (status == ZR_OK || status == default_used) {
    console() << loaded << (status == default_used ? kCalDefaultUsed : "") << std::endl;
    return true;
  }
  console() << failed << status << std::endl;
  return false;
}

std::int16_t model_of(const DeviceContext& context) {
  return static_cast<std::int16_t>(context.identity.model);
}

}  // namespace

std::int32_t send_strategy_table(DeviceContext& context) {
  // The strategy table and frequency block have no header frame; their bytes go straight to
  // send_chunked, which numbers each chunk.
  const auto bytes = strategy_table_bytes(context.strategy_table);
  CommandFrame frame(kOpCalStrategyTable);
  return context.send_chunked(frame, bytes);
}

std::int32_t send_freq_cal_block(DeviceContext& context) {
  const auto bytes = freq_cal_block_bytes(context.freq_cal);
  CommandFrame frame(kOpCalFreqTable);
  return context.send_chunked(frame, bytes);
}

std::int32_t send_rf_table(DeviceContext& context) {
  const RfCalTable& rf = context.rf_cal;
  // An empty problem string means the table fits its header; otherwise the text is logged and
  // nothing is sent, the header included.
  if (const std::string problem = rf_table_problem(rf); !problem.empty()) {
    log_line(LogLevel::kError, kCalRfTableNotSent + problem);
    return ZR_RF_CAL_MISSING;
  }
  const std::vector<std::uint8_t> data = rf_data_bytes(rf);
  CommandFrame header(kOpCalRfHeader);
  set_frame_u8(header, fields::rf_header::kPointCount,
               static_cast<std::uint8_t>(rf.rf_points.size()));
  for (std::size_t i = 0; i < rf.rf_points.size(); ++i) {
    // Point i goes at kPoints + 2*i as an i16, so the third point lands at kPoints + 4.
    set_frame_i16(header, fields::rf_header::kPoints + 2 * i, rf.rf_points[i]);
  }
  set_frame_u16(header, fields::rf_header::kChunks,
                static_cast<std::uint16_t>(cal_chunk_count(data.size())));
  set_frame_u32(header, fields::rf_header::kParam, rf.rf_param);
  set_frame_u32(header, fields::rf_header::kColumns, rf.rf_columns);
  // The header must be acknowledged before any data chunk; any failure here, a clamp included,
  // becomes ZR_TRANSPORT_FAILED.
  if (context.send_acknowledged(header) != ZR_OK) return ZR_TRANSPORT_FAILED;
  CommandFrame frame(kOpCalRfData);
  return context.send_chunked(frame, data);
}

std::int32_t send_iq_table(DeviceContext& context) {
  const IqCalTable& iq = context.iq_cal;
  if (const std::string problem = iq_table_problem(iq); !problem.empty()) {
    log_line(LogLevel::kError, kCalIqTableNotSent + problem);
    return ZR_IQ_CAL_MISSING;
  }
  const std::vector<std::uint8_t> data = iq_data_bytes(iq);
  CommandFrame header(kOpCalIqHeader);
  set_frame_f64(header, fields::iq_header::kFirstFrequency, iq.iq_freqs[0]);
  // A single frequency has no step.
  set_frame_f64(header, fields::iq_header::kStep,
                iq.iq_count > 1 ? iq.iq_freqs[1] - iq.iq_freqs[0] : 0.0);
  set_frame_u16(header, fields::iq_header::kChunks,
                static_cast<std::uint16_t>(cal_chunk_count(data.size())));
  set_frame_u32(header, fields::iq_header::kCount, iq.iq_count);
  set_frame_u32(header, fields::iq_header::kEntries, static_cast<std::uint32_t>(iq.iq_data.size()));
  set_frame_u8(header, fields::iq_header::kPointCount,
               static_cast<std::uint8_t>(iq.iq_points.size()));
  for (std::size_t i = 0; i < iq.iq_points.size(); ++i) {
    set_frame_i16(header, fields::iq_header::kPoints + 2 * i, iq.iq_points[i]);
  }
  if (context.send_acknowledged(header) != ZR_OK) return ZR_TRANSPORT_FAILED;
  CommandFrame frame(kOpCalIqData);
  return context.send_chunked(frame, data);
}

std::int32_t download_caldata(DeviceContext& context, std::uint8_t direction, CalDownload parts) {
  // kAll sets both flags, kRf only rf, kIq only iq.
  const bool rf = parts != CalDownload::kIq;
  const bool iq = parts != CalDownload::kRf;
  console() << kCalStart << (direction != kCalDirectionFlash ? kCalRam : kCalFlash) << std::endl;

  CommandFrame select(kOpCalDownloadDirection);
  set_frame_u8(select, fields::cal_direction::kDirection, direction);
  // The direction frame goes through send_frame, so a ZR_CLAMPED status also counts as failure and
  // stops the download here.
  if (const std::int32_t status =
          report(context.send_frame(select), kCalDirectionDone, kCalDirectionFailed);
      status != ZR_OK) {
    return status;
  }

  // Both files are parsed before any table is sent.
  if (rf) {
    const std::int32_t status =
        parse_rf_cal(model_of(context), context.identity.uid_low,
                     {context.strategy_table, context.freq_cal, context.rf_cal});
    // A failing parse returns the parser's own status, not a transport code.
    if (!file_loaded(status, ZR_DEFAULT_RF_CAL, kCalRfFileLoaded, kCalRfFileFailed)) return status;
  }
  if (iq) {
    const std::int32_t status =
        parse_iq_cal(model_of(context), context.identity.uid_low, context.iq_cal);
    if (!file_loaded(status, ZR_DEFAULT_IQ_CAL, kCalIqFileLoaded, kCalIqFileFailed)) return status;
  }

  // Tables go in the order strategy, frequency, RF, IQ; the first failure returns at once, and the
  // tables sent before it stay sent.
  if (rf) {
    if (const std::int32_t status =
            report(send_strategy_table(context), kCalStrategyDone, kCalStrategyFailed);
        status != ZR_OK) {
      return status;
    }
    if (const std::int32_t status =
            report(send_freq_cal_block(context), kCalFreqDone, kCalFreqFailed);
        status != ZR_OK) {
      return status;
    }
    if (const std::int32_t status = report(send_rf_table(context), kCalRfDone, kCalRfFailed);
        status != ZR_OK) {
      return status;
    }
  }
  if (iq) {
    if (const std::int32_t status = report(send_iq_table(context), kCalIqDone, kCalIqFailed);
        status != ZR_OK) {
      return status;
    }
  }
  console() << kCalDone << std::endl;
  return ZR_OK;
}

}  // namespace zr
