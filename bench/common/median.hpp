#pragma once
// The median of repeated rounds: one slow round (another process on the core) does not move it.
#include <algorithm>
#include <vector>

namespace zr::bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace zr::bench
