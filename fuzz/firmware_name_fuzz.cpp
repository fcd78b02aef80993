// The updater's texts from outside: the instrument's kernel-information reply and the names of
// the files in the firmware folder. The input is the reply text up to the first NUL, then up to
// eight file names (NUL-separated); the names get their version read and are made as files in a
// scratch folder that the four components are looked up in.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "updater/firmware_repository.hpp"
#include "updater/transport_probes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::updater;
  zr::fuzz::InputCursor input(data, size);
  const KernelInfoTable table = parse_kernel_info(input.piece());
  (void)power_source_value(table);

  const std::filesystem::path folder = zr::fuzz::scratch_folder() + "/Firmware";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 8 && !input.empty(); ++i) {
    const std::string name(input.piece());
    (void)firmware_file_version(name);
    (void)firmware_file_version(folder.string() + "/" + name);
    // Only plain names become files: a '/' would leave the folder.
    if (name.empty() || name == "." || name == ".." || name.size() > 200 ||
        name.find('/') != std::string::npos) {
      continue;
    }
    std::ofstream(folder / name) << "image";
  }
  const std::string folder_text = folder.string() + "/";
  for (const char* component : {"Node_MCU", "Root_MCU", "FPGA", "BUS", "other"}) {
    if (const auto path = find_firmware_file(component, folder_text)) {
      (void)firmware_file_version(*path);
    }
  }
  return 0;
}
