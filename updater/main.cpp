// updater: installs the firmware images of data/Firmware/ into one instrument.
#include "updater/program_main.hpp"

int main(int argc, char** argv) { return zr::updater::updater_main(argc, argv); }
