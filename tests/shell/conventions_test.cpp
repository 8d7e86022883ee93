// --help, --version and unknown long options of the real program: exit status, what goes to
// which stream, and that no window system starts (the trace stays empty and the process ends).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "resources/resources.h"

namespace {

// Starts the real executable in a child process and collects its exit status, both output streams
// and its trace file in an Outcome. Each case then compares these with the expected status and
// opening text. Where usage is printed, it is also searched for the lines of the Help dialog taken
// from the linked resources, so the two texts cannot drift apart unnoticed.
struct Outcome {
  int status = -1;  // exit status; -1 when killed or timed out
  std::string out, err, trace;
};

// A file that cannot be opened reads as empty, so a trace that was never created counts as an
// empty one.
std::string ReadAll(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Outcome RunProgram(const std::vector<std::string> &args) {
  Outcome run;
  char dir[] = "/tmp/vimora_conventions.XXXXXX";
  if (!mkdtemp(dir)) return run;
  std::string trace = std::string(dir) + "/trace.log";
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The originals are closed once copied to 1 and 2, leaving the child with just its standard
    // streams as write ends.
    close(out[0]), close(err[0]), close(out[1]), close(err[1]);
    setenv("VIMORA_TRACE", trace.c_str(), 1);
    setenv("VIMORA_DISPLAY", "headless", 1);
    std::vector<char *> argv{const_cast<char *>(VIMORA_BINARY)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VIMORA_BINARY, argv.data());
    // Reached only if execv fails. _exit skips the test process's own exit handlers in the child,
    // and 127 matches no expected status.
    _exit(127);
  }
  // The parent must drop its write ends, or the pipes would never report end of file and every run
  // would last until the deadline.
  close(out[1]), close(err[1]);
  // A program that started its window system would wait for input: the deadline ends it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Both pipes are watched together, so the child cannot block on a full one while the parent
  // waits on the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Counts the pipes that have not yet reached end of file.
  int open = 2;
  while (open > 0) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || poll(fds, 2, left) <= 0) break;
    for (pollfd &p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n > 0) {
        (p.fd == out[0] ? run.out : run.err).append(buf, size_t(n));
      } else {
        // End of file or a read error retires the pipe; poll ignores entries with a negative
        // descriptor.
        close(p.fd), p.fd = -1, --open;
      }
    }
  }
  for (pollfd &p : fds)
    if (p.fd >= 0) close(p.fd);
  int ws = 0;
  // A pipe still open here means that the deadline passed or poll failed, so the child is killed
  // before waitpid could wait on it for good. The status then stays -1.
  if (open > 0) kill(pid, SIGKILL);
  waitpid(pid, &ws, 0);
  if (open == 0 && WIFEXITED(ws)) run.status = WEXITSTATUS(ws);
  run.trace = ReadAll(trace);
  // The file goes first because rmdir removes only an empty directory.
  std::remove(trace.c_str());
  rmdir(dir);
  return run;
}

// The menu bar's items as a user reads them (no mnemonic marks), and the keys they name.
struct MenuItem {
  std::string text, key;
};

std::vector<MenuItem> MenuItems() {
  std::vector<MenuItem> items;
  for (ULONG i = 0; i < ProgramResources.count; ++i) {
    const RESOURCE &r = ProgramResources.resources[i];
    if (r.type != RT_MENU || r.id != ID_MAINWND) continue;
    const MENUTEMPLATEITEM *m = static_cast<const MENUTEMPLATEITEM *>(r.data);
    for (size_t k = 0; k < r.cb / sizeof *m; ++k) {
      if (!m[k].text || m[k].level == 0) continue;
      std::string text = m[k].text, key;
      text.erase(std::remove(text.begin(), text.end(), '~'), text.end());
      if (size_t tab = text.find('\t'); tab != std::string::npos) key = text.substr(tab + 1), text.resize(tab);
      items.push_back({text, key});
    }
  }
  return items;
}

enum Stream { kNone, kOut, kErr };

struct Case {
  const char *name;
  std::vector<std::string> args;
  int status;
  Stream usage;        // where the usage goes
  const char *out;     // expected start of standard output (all of it without usage)
  const char *err;     // expected start of standard error
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Conventions : public ::testing::TestWithParam<Case> {};

TEST_P(Conventions, AnswerWithoutAWindow) {
  const Case &c = GetParam();
  Outcome run = RunProgram(c.args);
  ASSERT_EQ(run.status, c.status) << "stdout: " << run.out << "\nstderr: " << run.err;
  EXPECT_EQ(run.trace, "") << "the window system started";
  EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
  EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
  if (c.usage == kNone) {
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    return;
  }
  const std::string &usage = c.usage == kOut ? run.out : run.err;
  if (c.usage == kOut) EXPECT_EQ(run.err, "");
  else EXPECT_EQ(run.out, "");
  // Every option, every menu item with its key, and words spelled as a reader expects.
  for (const char *option : {"/E ", "/F ", "/H:", "/I ", "/K ", "/O:", "/P ", "/R ", "/S ", "/W:", "/X:", "/Y:",
                             "/Z ", "--help ", "--version "})
    EXPECT_NE(usage.find(std::string(" ") + option), std::string::npos) << "the usage lacks " << option;
  std::vector<MenuItem> items = MenuItems();
  ASSERT_GT(items.size(), 15u);
  for (const MenuItem &item : items) {
    EXPECT_NE(usage.find(item.text), std::string::npos) << "the usage lacks the menu item " << item.text;
    // Keys as one word (Alt+l, F3); the longer key texts are said in the usage's own words.
    if (item.key.find(' ') == std::string::npos) {
      EXPECT_NE(usage.find(item.key), std::string::npos) << "the usage lacks the key " << item.key;
    }
  }
  for (const char *misspelt : {"postion", "proceeded", "suuported"})
    EXPECT_EQ(usage.find(misspelt), std::string::npos) << misspelt;
}

// In the last case the unknown option comes before --help and decides the outcome: status 2, with
// the usage on standard error.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Conventions,
    ::testing::Values(
        Case{"Help", {"--help"}, 0, kOut, "Usage: vimora [FILE]", ""},
        Case{"HelpAfterAFileAndOptions", {"photo.png", "/X:10", "--help"}, 0, kOut, "Usage: vimora", ""},
        Case{"Version", {"--version"}, 0, kNone, "vimora " VIMORA_VERSION "\n", ""},
        Case{"UnknownLongOption", {"--fullscreen"}, 2, kErr, "", "vimora: unknown option '--fullscreen'\n"},
        Case{"UnknownLongOptionBeforeHelp", {"--zoom=2", "--help"}, 2, kErr, "", "vimora: unknown option '--zoom=2'\n"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
