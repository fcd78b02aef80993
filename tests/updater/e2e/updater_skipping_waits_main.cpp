// The updater program as the end-to-end tests run it: the same program, on a clock whose sleeps
// return at once, so that the updates' pauses and the bus firmware's 40-second progress line take
// no real time. Built for the tests only; the installed updater always waits for real, as an
// instrument needs.
#include "platform/clock.hpp"
#include "tests/updater/e2e/skipped_waits_clock.hpp"
#include "updater/program_main.hpp"

int main(int argc, char** argv) {
  zr::updater::SkippedWaitsClock skipped_waits;
  const zr::ScopedClock installed(skipped_waits);
  return zr::updater::updater_main(argc, argv);
}
