#pragma once
// The updater program's entry: the real program and the test build of it (whose clock skips the
// waits) share it.
namespace zr::updater {

// Runs the updater for the command line and returns the exit code.
int updater_main(int argc, char** argv);

}  // namespace zr::updater
