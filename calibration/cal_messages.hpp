#pragma once
// Console lines of the calibration download; each is followed by a line end, the error lines by
// the status in decimal first.
namespace zr {

inline constexpr char kCalStart[] = "[CAL] Start download caldata, direction = ";
inline constexpr char kCalRam[] = "RAM";
inline constexpr char kCalFlash[] = "FLASH";
inline constexpr char kCalDirectionDone[] = "[CAL] Direction set done";
inline constexpr char kCalDirectionFailed[] = "[CAL][ERR] set direction failed, status = ";
inline constexpr char kCalRfFileLoaded[] = "[CAL] RF cal file loaded";
inline constexpr char kCalRfFileFailed[] = "[CAL][ERR] load RF cal file failed, status = ";
inline constexpr char kCalIqFileLoaded[] = "[CAL] IQ cal file loaded";
inline constexpr char kCalIqFileFailed[] = "[CAL][ERR] load IQ cal file failed, status = ";
inline constexpr char kCalDefaultUsed[] = " (default used)";
inline constexpr char kCalStrategyDone[] = "[CAL] Strategy download ok";
inline constexpr char kCalStrategyFailed[] = "[CAL][ERR] download strategy failed, status = ";
inline constexpr char kCalFreqDone[] = "[CAL] Freq cal download ok";
inline constexpr char kCalFreqFailed[] = "[CAL][ERR] download Freq cal failed, status = ";
inline constexpr char kCalRfDone[] = "[CAL] RF cal download ok";
inline constexpr char kCalRfFailed[] = "[CAL][ERR] download RF cal failed, status = ";
inline constexpr char kCalIqDone[] = "[CAL] IQ cal download ok";
inline constexpr char kCalIqFailed[] = "[CAL][ERR] download IQ cal failed, status = ";
inline constexpr char kCalDone[] = "[CAL] Download caldata DONE";

// Diagnostic lines of a table that does not fit its header, followed by the problem.
inline constexpr char kCalRfTableNotSent[] = "RF calibration table not sent: ";
inline constexpr char kCalIqTableNotSent[] = "IQ calibration table not sent: ";

}  // namespace zr
