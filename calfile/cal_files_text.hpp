#pragma once
// The diagnostic line of a calibration file that cannot be used: prefix, the file's name, middle,
// the reason.
namespace zr {

inline constexpr char kCalFileUnusablePrefix[] = "calibration file ";
inline constexpr char kCalFileUnusableMiddle[] = " is unusable: ";

}  // namespace zr
