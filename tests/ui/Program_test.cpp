// The built program as a user starts it: from a folder whose name has
// non-ASCII letters, in a bare C locale, on an X display of its own. Its
// window appears, ESC closes it, and the preferences land in the folder of
// the executable.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/DataFolder.h"
// Last: it brings the X headers, which define words such as None that the
// others use.
#include "tools/windowrun/ProgramDisplay.h"

namespace {

using namespace programdisplay;

struct ProgramTest : DataFolderTest {};

// The sanitizers' settings of the test's own environment, so that a
// sanitized program runs with the same options (suppressions included).
std::vector<std::string> SanitizerOptions() {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

}  // namespace

TEST_F(ProgramTest, StartsFromANonAsciiFolderAndEscWritesItsPreferencesThere) {
  const std::string home = folder + "/Donn\xC3\xA9" "es \xC3\xBC";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  const std::string program = home + "/Quorvane_MT";
  {
    std::ifstream in(QV_BIN_DIR "/Quorvane_MT", std::ios::binary);
    std::ofstream out(program, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);

  PrivateDisplay x;
  ASSERT_TRUE(x.Start()) << "cannot start Xvfb";
  // The bare C locale of a fresh environment, and a current folder that is
  // not the program's.
  std::vector<std::string> env = {"DISPLAY=" + x.name, "LC_ALL=C", "LANG=C", "HOME=" + folder, "NO_AT_BRIDGE=1"};
  for (const std::string& option : SanitizerOptions()) env.push_back(option);
  const pid_t pid = Spawn({program}, env, "/");
  const int endFd = ProcessEndFd(pid);
  ASSERT_GE(endFd, 0) << "no process descriptor";

  int status = 0;
  const Window window = AwaitShownWindow(x, "Quorvane_MT ", endFd);
  if (window == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(endFd);
    FAIL() << "the window did not appear";
  }
  char* title = nullptr;
  XFetchName(x.display, window, &title);
  EXPECT_STREQ(title, sizeof(void*) == 8 ? "Quorvane_MT 64 bits - v2.0.0" : "Quorvane_MT 32 bits - v2.0.0");
  XFree(title);
  ASSERT_TRUE(AwaitFocus(x, window, endFd)) << "the window did not take the focus";
  ASSERT_TRUE(x.PressKey(window, XK_Escape)) << "no XTEST library";
  pollfd end = {endFd, POLLIN, 0};
  const bool exited = poll(&end, 1, HANG_GUARD_MS) > 0;
  close(endFd);
  if (!exited) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(exited) << "ESC did not close the window";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat info;
  EXPECT_EQ(stat((home + "/prefs.bin").c_str(), &info), 0) << "the preferences belong beside the program";
}
