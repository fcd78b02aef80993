// The firmware folder scan, the version in a file name and the component step's console lines
// where no instrument is needed.
#include "updater/firmware_repository.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "tests/support/temp_folder.hpp"

namespace zr::updater {
namespace {

struct VersionCase {
  const char* path;
  const char* version;
};

TEST(FirmwareFileVersion, TakesTheDottedNumbersBetweenTheLastUnderscoreAndTheExtension) {
  const VersionCase cases[] = {
      {"root_mcu_1.2.3.bin", "1.2.3"},
      {"/opt/u/data/Firmware/fpga_2.4.0.jic", "2.4.0"},
      {"C:\\u\\data\\Firmware\\bus_10.0.255.img", "10.0.255"},
      {"mixed\\dir/node_1.0.bin", "1.0"},  // the last separator of either kind
      {"a_b_1.2.3.4.5.bin", "1.2.3.4.5"},
      {"dir_9.9/file_1.2.bin", "1.2"},  // only the file name counts
      {"dir_9.9/file.bin", ""},
      {"Root_MCU_V1.2.3.bin", ""},  // not digits only
      {"root_1.2.3.BIN", ""},       // extensions compare case-sensitively
      {"fpga_1.0.jic.bak", ""},     // the last '.' starts the extension
      {"root_1.2.3.hex", ""},
      {"root_1.2.3", ""},  // ".3" is no image extension
      {"root_1.bin", ""},  // one group is not a version
      {"root_.bin", ""},
      {"root_1..2.bin", ""},
      {"root_1.2..bin", ""},
      {"root_.1.2.bin", ""},
      {"root_1.2 .bin", ""},
      {"root-1.2.3.bin", ""},  // no '_' before the extension
      {"1.2.3.bin", ""},
      {"root_1.2.3_.bin", ""},  // the last '_' decides
      {"root_1.2_3.4.bin", "3.4"},
      {"noextension", ""},
      {"", ""},
      {".bin", ""},
      {"_1.2.bin", "1.2"},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(firmware_file_version(c.path), c.version) << c.path;
  }
}

class FirmwareFolder : public ::testing::Test {
 protected:
  FirmwareFolder() { std::filesystem::create_directories(folder_text()); }
  std::string folder_text() const { return firmware_folder(program_.path()); }
  void add_file(const std::string& name) { program_.write("data/Firmware/" + name, "image"); }
  void add_folder(const std::string& name) {
    std::filesystem::create_directories(folder_text() + name);
  }

  zr::testing::TempFolder program_;
};

TEST_F(FirmwareFolder, FolderTextIsBesideTheProgram) {
  EXPECT_EQ(folder_text(), program_.path() + "/data/Firmware/");
  EXPECT_EQ(firmware_folder(""), "");
}

struct SelectionCase {
  std::vector<std::string> files;  // each alone in the folder with the sub-folders
  const char* component;
  bool found;
};

TEST_F(FirmwareFolder, SelectsByTheComponentsPatternInTheLowerCasedName) {
  const SelectionCase cases[] = {
      {{"fpga_2.4.0.jic"}, "FPGA", true},
      {{"FPGA_2.4.0.JIC"}, "FPGA", true},
      {{"fpga_1.0.jic.bak"}, "FPGA", true},  // contains ".jic" although its extension is .bak
      {{"fpga_2.4.0.rpd"}, "FPGA", false},
      {{"fpgajic"}, "FPGA", false},
      {{"root_mcu_1.2.3.bin"}, "Root_MCU", true},
      {{"MyROOTimage"}, "Root_MCU", true},
      {{"NODE_1.0.0.bin"}, "Node_MCU", true},
      {{"nod_1.0.0.bin"}, "Node_MCU", false},
      {{"Bus_1.3.0.img"}, "BUS", true},
      {{"bus_root_2.0.img"}, "BUS", true},
      {{"bus_root_2.0.img"}, "Root_MCU", true},
      {{"bus_root_2.0.img"}, "Node_MCU", false},
      {{"root_mcu_1.2.3.bin"}, "root_mcu", false},  // component names are exact
      {{"root_mcu_1.2.3.bin"}, "MCU", false},
  };
  for (const SelectionCase& c : cases) {
    std::filesystem::remove_all(folder_text());
    std::filesystem::create_directories(folder_text());
    add_folder("root");  // a sub-directory is never an image
    add_folder("node_1.0.0.bin");
    for (const std::string& name : c.files) add_file(name);
    const std::optional<std::string> found = find_firmware_file(c.component, folder_text());
    ASSERT_EQ(found.has_value(), c.found) << c.files[0] << " for " << c.component;
    if (found) {
      EXPECT_EQ(*found, folder_text() + c.files[0]);
    }
  }
}

TEST_F(FirmwareFolder, SubFoldersAndSpecialFilesAreNeverListed) {
  add_folder("root");
  add_folder("bus");
  ASSERT_EQ(::mkfifo((folder_text() + "node_fifo.bin").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder_text() + "root", folder_text() + "root_link");
  add_file("fpga.jic");
  std::filesystem::create_symlink(folder_text() + "fpga.jic", folder_text() + "bus_link.img");

  const std::vector<FolderEntry> entries = list_firmware_folder(folder_text());
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.path, folder_text() + entry.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bus_link.img", "fpga.jic"}));
  EXPECT_FALSE(find_firmware_file("Root_MCU", folder_text()));
  EXPECT_FALSE(find_firmware_file("Node_MCU", folder_text()));
  EXPECT_EQ(find_firmware_file("BUS", folder_text()), folder_text() + "bus_link.img");
}

TEST_F(FirmwareFolder, FirstMatchInTheFileSystemsListingOrderWins) {
  const std::vector<std::string> names = {"root_c_1.0.bin", "root_a_2.0.bin", "root_b_3.0.bin",
                                          "x_root_0.1.bin", "zz_root_9.9.bin"};
  for (const std::string& name : names) add_file(name);
  // The order readdir gives is the order the scan must keep, sorted or not.
  const std::vector<FolderEntry> listed = list_firmware_folder(folder_text());
  std::vector<std::string> expected;
  for (const auto& entry : std::filesystem::directory_iterator(folder_text())) {
    expected.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].name, expected[i]);
  EXPECT_EQ(find_firmware_file("Root_MCU", folder_text()), folder_text() + expected.front());
}

TEST_F(FirmwareFolder, MissingOrEmptyFolderFindsNothing) {
  EXPECT_FALSE(find_firmware_file("FPGA", folder_text()));
  EXPECT_TRUE(list_firmware_folder(program_.path() + "/nowhere/").empty());
  EXPECT_TRUE(list_firmware_folder("").empty());
}

// The component step's lines when nothing has to be sent to an instrument, or when the update
// cannot reach one (no instrument listens on the port, so the update reports -1).
class ComponentStep : public FirmwareFolder {
 protected:
  ComponentStep() : console_(transcript_) {
    target_.firmware_folder = folder_text();
    target_.params.interface = ZR_INTERFACE_ETH;
    target_.params.address[0] = 127;
    target_.params.address[3] = 1;
    target_.params.port = 1;  // nothing listens on a privileged port of loopback here
    target_.params.timeout_ms = 500;
    target_.versions = {.fpga = "2.3.1", .mcu = "1.2.3", .bus = "1.2.3"};
  }
  std::ostringstream transcript_;
  ScopedConsole console_;
  UpdateTarget target_;
};

TEST_F(ComponentStep, NoFileIsNotAnError) {
  EXPECT_EQ(update_component("FPGA", 0, target_), 0);
  EXPECT_EQ(update_component("Unknown", 0, target_), 0);
  EXPECT_EQ(transcript_.str(),
            "No FPGA firmware is available.\n\n"
            "No Unknown firmware is available.\n\n");
}

TEST_F(ComponentStep, EqualVersionTextsNeedNoUpdate) {
  add_file("root_mcu_1.2.3.bin");
  add_file("bus_1.2.3.img");
  EXPECT_EQ(update_component("Root_MCU", 0, target_), 0);
  EXPECT_EQ(update_component("BUS", 0, target_), 0);
  EXPECT_EQ(transcript_.str(),
            "Device Root_MCU Firmware(1.2.3) = File Root_MCU Firmware(1.2.3), So no update "
            "required.\n\n"
            "Device BUS Firmware(1.2.3) = File BUS Firmware(1.2.3), So no update required.\n\n");
}

TEST_F(ComponentStep, EmptyDeviceAndFileVersionsCountAsEqual) {
  add_file("root_mcu.bin");
  target_.versions = {};
  EXPECT_EQ(update_component("Root_MCU", 0, target_), 0);
  EXPECT_EQ(transcript_.str(),
            "Device Root_MCU Firmware() = File Root_MCU Firmware(), So no update required.\n\n");
}

struct FailedStepCase {
  const char* file;
  const char* component;
  const char* expected;
};

TEST_F(ComponentStep, DifferentTextsRunTheUpdateAndReportItsFailure) {
  const FailedStepCase cases[] = {
      // 1.2 against 1.2.3: texts, not numbers, are compared; older images are installed too.
      {"root_mcu_1.2.bin", "Root_MCU",
       "New Root_MCU firmware version: 1.2\nStatus: -1. Root_MCU firmware update failed!\n\n"},
      // The node MCU is never compared, whatever the instrument reports.
      {"NODE_1.2.3.bin", "Node_MCU",
       "New Node_MCU firmware version: 1.2.3\nStatus: -1. Node_MCU firmware update failed!\n\n"},
      // No version in the name: the line ends after the colon and blank.
      {"fpga_v2.jic", "FPGA",
       "New FPGA firmware version: \nStatus: -1. FPGA firmware update failed!\n\n"},
      {"bus_1.2.4.img", "BUS",
       "New BUS firmware version: 1.2.4\nStatus: -1. BUS firmware update failed!\n\n"},
  };
  for (const FailedStepCase& c : cases) {
    std::filesystem::remove_all(folder_text());
    std::filesystem::create_directories(folder_text());
    add_file(c.file);
    transcript_.str("");
    EXPECT_EQ(update_component(c.component, 0, target_), ZR_NO_BUS) << c.file;
    EXPECT_EQ(transcript_.str(), c.expected) << c.file;
  }
}

TEST(RunComponentUpdate, UnknownComponentIsRefused) {
  ConnectionParams params{};
  EXPECT_EQ(run_component_update("/nonexistent", "Other", 0, params), -1);
}

}  // namespace
}  // namespace zr::updater
