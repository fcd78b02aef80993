#pragma once
// Pinning: a loopback round trip across cores mostly measures how fast an idle core wakes up.
#include <sched.h>

namespace zr::bench {

// Pins the calling thread (and the threads it starts afterwards) to one core.
inline void pin_to_core(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

}  // namespace zr::bench
