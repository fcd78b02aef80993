// The updater program against the real zr-sim on loopback: whole console transcripts, exit codes
// and the use of standard input. The program runs as a copy in a private folder with its own
// Settings.ini and data/Firmware/. It is the tests' build of the program, on a clock that skips its
// sleeps so that the updates' pauses and the bus firmware's progress line take no real time; the
// README's run command shows the installed program with its real waits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/loopback_instrument.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/updater/e2e/child_process.hpp"
#include "tests/updater/e2e/transcript_pieces.hpp"

using namespace std::chrono_literals;

namespace zr::updater {
namespace {

using namespace testing;

constexpr auto kRunLimit = 120s;

class UpdaterProgram : public ::testing::Test {
 protected:
  UpdaterProgram() {
    program_ = folder_.file("updater");
    std::filesystem::copy_file(ZR_UPDATER_PROGRAM, program_);
    std::filesystem::create_directories(folder_.file("data/Firmware"));
  }
  ~UpdaterProgram() override {
    if (sim_) {
      sim_->signal(SIGTERM);
      (void)sim_->finish(10s);
    }
  }

  void start_sim(const std::string& plan = "") {
    std::vector<std::string> args = {"--port", "0"};
    if (!plan.empty()) {
      args.push_back("--fault-plan");
      args.push_back(folder_.write("plan.txt", plan));
    }
    sim_ = std::make_unique<ChildProcess>(ZR_SIM_PROGRAM, args, folder_.file("sim.log"));
    ASSERT_TRUE(sim_->read_until("\n", 10s)) << sim_->errors();
    std::smatch match;
    const std::string line = sim_->output();
    ASSERT_TRUE(std::regex_search(line, match, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)\n")))
        << line;
    port_ = match[1].str();
  }

  std::vector<std::string> eth_arguments(const std::string& port) const {
    return {"interface=ETH", "devicenum=0", "ip=127.0.0.1", "port=" + port, "timeout=3000"};
  }
  void write_settings(const std::string& port) {
    folder_.write("Settings.ini",
                  "[Settings]\ninterface = ETH\ndevicenum = 0\nip = 127.0.0.1\n"
                  "port = " +
                      port + "\ntimeout = 3000\n");
  }
  void add_image(const std::string& name, std::size_t size, char first = 'x') {
    folder_.write("data/Firmware/" + name, image_bytes(size, first));
  }
  // The four images of a full run; the root MCU's carries the instrument's own version.
  void add_all_images() {
    add_image("node_mcu_1.3.0.bin", 32768 + 500);
    add_image("root_mcu_1.2.0.bin", 16384 + 500);
    add_image("fpga_2.4.0.jic", 4096);
    folder_.write("data/Firmware/bus_1.3.0.img", "CY" + image_bytes(3000));
  }

  std::unique_ptr<ChildProcess> start_updater(const std::vector<std::string>& args) {
    return std::make_unique<ChildProcess>(program_, args, folder_.file("updater.err"));
  }

  zr::testing::TempFolder folder_;
  std::string program_;
  std::unique_ptr<ChildProcess> sim_;
  std::string port_;
};

TEST_F(UpdaterProgram, EthernetFromTheCommandLineRunsTheFourComponentsWithoutInput) {
  start_sim();
  add_all_images();
  // Keys in any letter case; the assignments override a Settings.ini that names no instrument.
  folder_.write("Settings.ini", "interface=USB\ndevicenum=7\n");
  const std::vector<std::string> args = {"-y",           "Interface=ETH", "DEVICENUM=0",
                                         "Ip=127.0.0.1", "PORT=" + port_, "TimeOut=3000"};
  const auto updater = start_updater(args);
  // Standard input stays open and silent: with -y nothing may wait for it.
  const auto code = updater->finish(kRunLimit);
  ASSERT_TRUE(code) << "the updater did not end:\n" << updater->output();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(rendered(updater->output()), kBanner + kInformation + "\n" +
                                             mcu_updated("Node_MCU", "1.3.0") +
                                             no_update_required("Root_MCU", "1.2.0") +
                                             fpga_updated("2.4.0") + bus_updated("1.3.0") + "\n");
  EXPECT_EQ(updater->errors(), "");
}

TEST_F(UpdaterProgram, EthernetFromSettingsIniWithTheUpperCaseOption) {
  start_sim();
  write_settings(port_);
  add_image("ROOT_MCU_1.3.0.bin", 16384 + 500);  // the pattern is found in any case
  add_image("fpga_2.3.1.jic", 100);
  const auto updater = start_updater({"-Y"});
  const auto code = updater->finish(kRunLimit);
  ASSERT_TRUE(code) << updater->output();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(rendered(updater->output()),
            kBanner + kInformation + "\n" + none_available("Node_MCU") +
                mcu_updated("Root_MCU", "1.3.0") + no_update_required("FPGA", "2.3.1") +
                none_available("BUS") + "\n");
  EXPECT_EQ(updater->errors(), "");
}

TEST_F(UpdaterProgram, PromptsWaitForEnterOnStandardInput) {
  start_sim();
  write_settings(port_);
  // Options other than -y are ignored, and an assignment alone does not outweigh the file.
  const auto updater = start_updater({"-yes", "--y", "-x", "Port=1", "stray"});
  ASSERT_TRUE(updater->read_until("Press Enter to update", 30s)) << updater->output();
  EXPECT_TRUE(updater->running());
  updater->write_input("\n");
  ASSERT_TRUE(updater->read_until("Press Enter to end", 30s)) << updater->output();
  EXPECT_TRUE(updater->running());
  updater->write_input("\n");
  const auto code = updater->finish(kRunLimit);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(updater->output(), kBanner + kInformation + "\nPress Enter to update\n" +
                                   none_available("Node_MCU") + none_available("Root_MCU") +
                                   none_available("FPGA") + none_available("BUS") +
                                   "\nPress Enter to end");
}

struct OpenFailureCase {
  bool no_prompt;
  std::string ending;
};

TEST_F(UpdaterProgram, NoTransportEndsTheRunWithMinusOne) {
  const OpenFailureCase cases[] = {{true, ""}, {false, "Press Enter to end\n"}};
  add_all_images();
  for (const OpenFailureCase& c : cases) {
    std::vector<std::string> args =
        eth_arguments(std::to_string(zr::testing::unused_loopback_port()));
    if (c.no_prompt) args.push_back("-y");
    const auto updater = start_updater(args);
    if (!c.no_prompt) {
      ASSERT_TRUE(updater->read_until("Press Enter to end", 30s)) << updater->output();
      EXPECT_TRUE(updater->running());
      updater->write_input("\n");
    }
    const auto code = updater->finish(kRunLimit);
    ASSERT_TRUE(code) << updater->output();
    EXPECT_EQ(*code, 255);  // -1
    EXPECT_EQ(updater->output(), kBanner + "Open_Status: -1. " + kDeviceFailed + "\n\n" + c.ending);
  }
}

TEST_F(UpdaterProgram, UnreadableDeviceInformationSkipsTheNodeMcuOnly) {
  start_sim("unanswered-query 0x89\n");
  write_settings(port_);
  add_image("node_mcu_1.3.0.bin", 32768 + 500);
  add_image("root_mcu_1.2.0.bin", 16384 + 500);  // the instrument's version, but unknown now
  folder_.write("data/Firmware/bus_1.2.3.img", "CY" + image_bytes(3000));
  const auto updater = start_updater({"-y"});
  const auto code = updater->finish(kRunLimit);
  ASSERT_TRUE(code) << updater->output();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(rendered(updater->output()),
            kBanner +
                "Open_Status: -8. Device failed to open: Unable to retrieve device information. "
                "Firmware update will start shortly.\n\n" +
                mcu_updated("Root_MCU", "1.2.0") + none_available("FPGA") + bus_updated("1.2.3") +
                "\n");
}

TEST_F(UpdaterProgram, InvalidSettingsEndTheRunBeforeAnyConnection) {
  // A listener of our own stands in for the instrument, to see that nobody connects.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string settings =
      folder_.write("Settings.ini",
                    "interface=ETH\ndevicenum=0\nip=127.0.0.1\nport=" + port + "\ntimeout=soon\n");

  const auto updater = start_updater({"-y"});
  const auto code = updater->finish(kRunLimit);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 78);
  EXPECT_EQ(updater->output(), kBanner);
  EXPECT_EQ(updater->errors(), "Invalid settings in " + settings +
                                   " line 5: value 5 (timeout) \"soon\" is not a number.\n");
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // no connection is waiting
  ::close(listener);
}

}  // namespace
}  // namespace zr::updater
