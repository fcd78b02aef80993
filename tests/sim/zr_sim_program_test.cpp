// The zr-sim program as scripts use it: started as a child, found through its listening line,
// stopped with a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/bus_info.hpp"
#include "raw_client.hpp"

// The child inherits this process's environment through posix_spawn.
extern char** environ;

namespace zr::sim {
namespace {

using namespace zr::sim::testing;
using eth::Opcode;
using std::chrono::steady_clock;

// An upper bound on every wait for a line, for output or for the program to exit.
constexpr std::chrono::seconds kProgramWait{10};

// Runs the zr-sim binary as a child with its stdout and stderr on pipes. The destructor kills the
// child if it has not been reaped yet.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    // If either pipe cannot be made, pid_ stays -1, so started() reports false.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes are close-on-exec, but the copies dup2 makes on descriptors 1 and 2 are not. The
    // child therefore keeps only these two ends.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> all{ZR_SIM_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // posix_spawn takes non-const char pointers. The strings in all live until the end of the
    // constructor, which is past the spawn.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number rather than -1 on failure, so any nonzero result means
    // the child was not started.
    if (posix_spawn(&pid_, ZR_SIM_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // Only the read ends stay in the test. Because the parent's write ends are closed, a read
    // reaches end of file once the child closes its copies or exits.
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    // A child still running here is killed and reaped, so it does not outlive the test or keep its
    // port.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  // A copy would close the same descriptors and signal the same child twice.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) { ::kill(pid_, number); }

  // The first line of standard output, or nothing when it does not come in time.
  std::optional<std::string> first_line() {
    std::string line;
    auto deadline = steady_clock::now() + kProgramWait;
    char c = 0;
    // The line is read one byte at a time so that nothing after the newline is consumed; drain
    // picks that up later. The deadline covers the whole line, and end of file before a newline
    // gives nothing.
    while (readable(out_, deadline) && ::read(out_, &c, 1) == 1) {
      if (c == '\n') return line;
      line.push_back(c);
    }
    return std::nullopt;
  }

  // Exit status once the program ends (reading what it still prints), or -1 after the wait.
  int wait_exit() {
    auto deadline = steady_clock::now() + kProgramWait;
    // Both drains share one deadline. Each one returns at end of file, which normally comes only
    // when the child exits.
    drain(out_, out_text_, deadline);
    drain(err_, err_text_, deadline);
    while (steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG polls without blocking, every 2 ms, until the deadline.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A death by signal reads as 128 plus the signal number, so SIGTERM would give 143, not 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    return -1;
  }

  const std::string& out_text() const { return out_text_; }
  const std::string& err_text() const { return err_text_; }

 private:
  static bool readable(int fd, steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    // The check for time left comes before poll, because a negative timeout would make poll wait
    // forever. A hang-up also counts as readable, and the read that follows then returns 0.
    return left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
  }
  static void drain(int fd, std::string& into, steady_clock::time_point deadline) {
    char buffer[4096];
    while (readable(fd, deadline)) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      // End of file or an error ends the drain.
      if (n <= 0) return;
      into.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // -1 means no child was started, or it has already been reaped.
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
};

// The port of the exact listening line, 0 for any other line.
std::uint16_t port_from(const std::string& line) {
  const std::string prefix = "zr-sim: listening on 127.0.0.1:";
  // rfind at position 0 is a starts-with test.
  if (line.rfind(prefix, 0) != 0) return 0;
  std::string digits = line.substr(prefix.size());
  // Only 1 to 5 decimal digits get through, so stoul cannot throw. For example, "65536" passes
  // this check but fails the range check below. Any trailing character, such as a carriage return,
  // gives 0.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  unsigned long port = std::stoul(digits);
  return port > 65535 ? 0 : static_cast<std::uint16_t>(port);
}

TEST(ZrSimProgram, ServesOnAPrintedPortUntilSigterm) {
  // Port 0 lets the system choose the port, so the test has to read the one that was chosen from
  // the first line.
  Program program({"--address", "127.0.0.1", "--port", "0", "--rule", "opcode=18 side=1"});
  ASSERT_TRUE(program.started());
  auto line = program.first_line();
  ASSERT_TRUE(line) << "no listening line";
  std::uint16_t port = port_from(*line);
  ASSERT_NE(port, 0) << *line;

  RawClient client;
  ASSERT_TRUE(client.connect(port));
  ASSERT_TRUE(client.send(make_greeting(1)));
  // The greeting answer has a fixed size and must be read before any request is made.
  ASSERT_TRUE(client.read_exact(eth::kGreetingAnswerSize));
  auto open = client.exchange(request(Opcode::kOpen));
  ASSERT_TRUE(open);
  ASSERT_EQ(open->payload.size(), eth_bus_info::kSize);
  EXPECT_EQ(status_of(open->payload), 0);
  std::string product(open->payload.begin() + eth_bus_info::kIdentity,
                      open->payload.begin() + eth_bus_info::kIdentity + 16);
  EXPECT_EQ(product, "Signal Generator");
  auto info = client.exchange(request(Opcode::kReadBusInfo));
  ASSERT_TRUE(info);
  // The side entry comes from the rule given with --rule.
  EXPECT_EQ(info->sides, std::vector<std::string>{"side 1.2.1"});

  // A connected client must not keep the program from stopping.
  program.signal(SIGTERM);
  // SIGTERM has to end the program with status 0 even while a client is connected, and that client
  // then sees the peer close.
  EXPECT_EQ(program.wait_exit(), 0) << program.err_text();
  EXPECT_TRUE(client.closed_by_peer());
}

TEST(ZrSimProgram, SigintStopsItToo) {
  Program program({"--port", "0"});
  ASSERT_TRUE(program.started());
  auto line = program.first_line();
  ASSERT_TRUE(line);
  ASSERT_NE(port_from(*line), 0) << *line;
  program.signal(SIGINT);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ZrSimProgram, FaultPlanFileIsApplied) {
  std::string path = ::testing::TempDir() + "zr_sim_plan_ok.txt";
  // The plan has a comment line, a rule giving opcode 3 the status -9, and close-after 1.
  std::ofstream(path) << "# refuse every close\nrule opcode=3 status=-9\nclose-after 1\n";
  Program program({"--port", "0", "--fault-plan", path});
  auto line = program.first_line();
  ASSERT_TRUE(line);
  RawClient client;
  ASSERT_TRUE(client.connect(port_from(*line)));
  ASSERT_TRUE(client.send(make_greeting(1)));
  ASSERT_TRUE(client.read_exact(eth::kGreetingAnswerSize));
  auto close = client.exchange(request(Opcode::kClose));
  ASSERT_TRUE(close);
  // The close request gets the rule's status, and the program then closes the connection as
  // close-after 1 requires.
  EXPECT_EQ(status_of(close->payload), -9);
  EXPECT_TRUE(client.closed_by_peer());
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  std::remove(path.c_str());
}

TEST(ZrSimProgram, BadCommandLinesExitWithOneClearLine) {
  std::string bad_plan = ::testing::TempDir() + "zr_sim_plan_bad.txt";
  std::ofstream(bad_plan) << "rule opcode=5\nrule delay-ms=soon\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  // A bad option exits with 2, while failing to listen exits with 1.
  const std::vector<Case> cases = {
      {{"--bogus"}, 2, "zr-sim: unknown option '--bogus'"},
      {{"--port"}, 2, "zr-sim: missing value for '--port'"},
      {{"--port", "65536"}, 2, "zr-sim: bad port '65536'"},
      {{"--port", "12ab"}, 2, "zr-sim: bad port '12ab'"},
      {{"--close-after", "x"}, 2, "zr-sim: bad number 'x'"},
      {{"--rule", "opcode=5 bogus"}, 2, "zr-sim: rule 'opcode=5 bogus': unknown rule option 'bogus'"},
      {{"--fault-plan", "/nonexistent/plan"}, 2, "zr-sim: cannot read fault plan '/nonexistent/plan'"},
      {{"--fault-plan", bad_plan}, 2,
       "zr-sim: fault plan '" + bad_plan + "': line 2: bad value in 'delay-ms=soon'"},
      {{"--address", "not-an-address", "--port", "0"}, 1, "zr-sim: cannot listen on not-an-address:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Program program(c.args);
    // Spawning succeeds even when the program rejects its arguments at once.
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait_exit(), c.exit_code);
    // The message must begin stderr, and nothing may appear on stdout, not even the listening
    // line.
    EXPECT_EQ(program.err_text().rfind(c.message, 0), 0u) << program.err_text();
    EXPECT_TRUE(program.out_text().empty()) << program.out_text();
  }
  std::remove(bad_plan.c_str());
}

TEST(ZrSimProgram, BusyPortExitsWithStatusOne) {
  Program first({"--port", "0"});
  auto line = first.first_line();
  ASSERT_TRUE(line);
  std::string port = std::to_string(port_from(*line));
  // The second program asks for the port the first one already holds.
  Program second({"--port", port});
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_NE(second.err_text().find("cannot listen on 127.0.0.1:" + port), std::string::npos)
      << second.err_text();
}

TEST(ZrSimProgram, HelpDescribesTheOptionsAndExitsZero) {
  Program program({"--help"});
  EXPECT_EQ(program.wait_exit(), 0);
  // Every option and every fault plan directive, with the rule options.
  for (const char* option :
       {"--address", "--port", "--fault-plan", "--ignore-greeting", "--close-after", "--rule",
        "drop-in-payload", "unanswered-query", "never-ready", "fpga-no-start-ack",
        "fpga-no-erase-done", "fpga-no-commit-echo", "mcu-no-ack", "mcu-late-erase-ack",
        "opcode=", "first=", "count=", "delay-ms=", "side=", "side-interval-ms=", "status=",
        "reply-length=", "no-reply", "cut-reply"}) {
    // Each name need only appear somewhere in the help text on stdout.
    EXPECT_NE(program.out_text().find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace zr::sim
