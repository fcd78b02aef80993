/*
 * Joins loading and parsing. Each parse function resets its table, loads the own or default file
 * through load_cal_file, parses the text, and maps the outcome to a status code. When the text is
 * unusable it logs one error line. A missing file and an unusable file return the same MISSING
 * code; only the log line tells them apart.
 */
#include "calfile/cal_files.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "calfile/cal_file_loader.hpp"
#include "calfile/cal_files_text.hpp"
#include "calfile/cal_folder.hpp"
#include "platform/diagnostics.hpp"
#include "zr_api.h"

namespace zr {
namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void report_unusable(std::int16_t model, CalFileKind kind, std::uint64_t uid,
                     const CalFileLoad& load, const CalTextVerdict& verdict) {
  // Names the file that was actually read, so a fallback is reported under the default uid.
  const std::uint64_t file_uid = load.source == CalFileSource::kDefault ? kDefaultCalUid : uid;
  log_line(LogLevel::kError, kCalFileUnusablePrefix + cal_file_name(model, kind, file_uid) +
                                 kCalFileUnusableMiddle + verdict.reason);
}

}  // namespace

std::int32_t parse_rf_cal(std::int16_t model, std::uint64_t uid, const RfCalTables& tables) {
  // Resetting first means every MISSING return, including a load failure, leaves the RF table
  // empty while the strategy table and frequency block keep their contents.
  tables.rf = RfCalTable{};
  std::vector<std::uint8_t> bytes;
  const CalFileLoad load = load_cal_file(model, CalFileKind::kRf, uid, bytes);
  if (load.status == kCalLoadFailed) return ZR_RF_CAL_MISSING;
  const CalTextVerdict verdict = parse_rf_cal_text(as_text(bytes), tables);
  if (!verdict.usable) {
    report_unusable(model, CalFileKind::kRf, uid, load, verdict);
    return ZR_RF_CAL_MISSING;
  }
  if (load.status == kCalLoadDefault) return ZR_DEFAULT_RF_CAL;
  return ZR_OK;
}

std::int32_t parse_iq_cal(std::int16_t model, std::uint64_t uid, IqCalTable& iq) {
  iq = IqCalTable{};
  std::vector<std::uint8_t> bytes;
  const CalFileLoad load = load_cal_file(model, CalFileKind::kIq, uid, bytes);
  if (load.status == kCalLoadFailed) return ZR_IQ_CAL_MISSING;
  const CalTextVerdict verdict = parse_iq_cal_text(as_text(bytes), iq);
  if (!verdict.usable) {
    report_unusable(model, CalFileKind::kIq, uid, load, verdict);
    return ZR_IQ_CAL_MISSING;
  }
  if (load.status == kCalLoadDefault) return ZR_DEFAULT_IQ_CAL;
  return ZR_OK;
}

}  // namespace zr
