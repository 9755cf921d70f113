// window_vs_engine: the window's default battery through the real program,
// against the engine alone on the same input.
//   window_vs_engine BITS SEQUENCES INPUT [ROUNDS] [window|engine]
// INPUT is what a user types into the input box: a file name pattern (such
// as /dev/urandom) or a generator plug-in (a path ending in .so).
//
// The window run: the built program (Quorvane_MT), copied with the data
// files into a folder of its own, on an X server of its own (Xvfb). It is
// started once and closed with ESC so that it writes its own preferences
// file; the tool sets "Seq. len.", "Seq. to test" and the input in that file
// (everything else as the program left it: the window's defaults) and starts
// the program again, presses Start with its mnemonic (Alt+S) through the X
// server's XTEST extension, waits for the report and closes the window with
// ESC. The figures come from the report's own lines ("Testing phase
// duration", "Total CPU time"), the CPU time of the program's GUI thread and
// of the X server over the run from /proc.
//
// The engine run: the same engine (RunTests) in a process of its own, with
// the parameters, tests and "Concurrent threads" the window gives at its
// defaults (tools/nullrun's UseWindowDefaults), on the same input in the
// same mode (files or plug-in), and a view that shows nothing.
//
// ROUNDS (default 1) window and engine runs alternate; `window` or `engine`
// runs only that one. Each run prints a line; the end prints the smallest
// testing phase of each side, its ratio to test CPU / processors, and the
// window's difference against the engine.
#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "battery/Messages.h"
#include "battery/RunState.h"
#include "engine/InputFiles.h"
#include "engine/RunTests.h"
#include "engine/RunView.h"
#include "platform/DynamicLibrary.h"
#include "platform/Processors.h"
#include "tools/nullrun/BatteryRun.h"
#include "tools/nullrun/NullRun.h"
#include "ui/Prefs.h"
#include "ui/StartHandler.h"

// Last: it brings the X headers, which define words such as None that the
// others use.
#include "tools/windowrun/ProgramDisplay.h"

namespace {

// What one run gives.
struct RunFigures {
  bool ok = false;
  double phase = 0;     // testing phase duration (s)
  double testCpu = 0;   // total CPU time of the tests (s)
  double guiCpu = 0;    // the GUI thread's CPU time over the run (s)
  double otherCpu = 0;  // the toolkit's own threads since the program started: a window run only (s)
  double xCpu = 0;      // the X server's CPU time over the run (s)
  double own = -1;      // the engine's own time between the tests: an engine run only (s)
  int boxes = 0;        // message boxes answered
};

double Ticks() { return static_cast<double>(sysconf(_SC_CLK_TCK)); }

// utime + stime of a /proc stat file, in seconds; -1 when it cannot be read.
double StatCpu(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / Ticks();
}

// h:mm:ss.dd as FormatDuration writes it, in seconds.
double ParseDuration(const std::string& text) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return -1;
  return h * 3600.0 + m * 60.0 + s;
}

// The testing phase and the tests' total CPU time from the log lines of a
// run (the report copies them).
bool ParseCpuLines(const std::string& log, RunFigures* figures) {
  std::smatch m;
  static const std::regex phase("Testing phase duration: (\\d+:\\d\\d:\\d\\d\\.\\d\\d)");
  static const std::regex total("Total CPU time: +(\\d+:\\d\\d:\\d\\d\\.\\d\\d)");
  if (!std::regex_search(log, m, phase)) return false;
  figures->phase = ParseDuration(m[1]);
  if (!std::regex_search(log, m, total)) return false;
  figures->testCpu = ParseDuration(m[1]);
  return figures->phase > 0 && figures->testCpu > 0;
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode = 0644) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  {
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    if (!out) return false;
  }
  return chmod(to.c_str(), mode) == 0;
}

const char* const DATA_FILES[] = {"DAT_collision_limits.txt", "DAT_coupon.bin", "DAT_partition.bin",
                                  "DAT_ZarWlk.bin"};

// ---------------------------------------------------------------- window

using namespace programdisplay;

const char* const TITLE = "Quorvane_MT ";

// Waits for the program's window to be shown and to take the focus, then
// lets the toolkit finish its first layout and paint; 0 when the program
// ended first or did not come.
Window AwaitWindow(PrivateDisplay& x, int endFd) {
  const Window window = AwaitShownWindow(x, TITLE, endFd);
  if (window == 0 || !AwaitFocus(x, window, endFd)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return window;
}

// Answers every message box the program shows (they come with the window's
// defaults too: the collision test refuses 2^20 bits) with Return, as a
// person presses OK. Returns how many.
int AnswerBoxes(PrivateDisplay& x, Window main) {
  int answered = 0;
  for (Window box : x.TopWindows(nullptr, true)) {
    if (box == main) continue;
    x.PressKey(box, XK_Return);
    ++answered;
  }
  if (answered > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return answered;
}

// ESC until the program has closed (it ignores ESC while a run or the Start
// handler holds the window). False when it did not end within a minute.
bool CloseProgram(PrivateDisplay& x, pid_t pid, int endFd) {
  for (int i = 0; i < 60; ++i) {
    for (Window w : x.TopWindows(TITLE, true)) x.PressKey(w, XK_Escape);
    if (HasEnded(endFd, 1000)) {
      waitpid(pid, nullptr, 0);
      return true;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

std::vector<std::string> ProgramEnvironment(const PrivateDisplay& x, const std::string& folder) {
  std::vector<std::string> env = {"DISPLAY=" + x.name, "HOME=" + folder, "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1"};
  for (const char* name : {"LANG", "LC_ALL"})
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

// The program's own preferences with the run's length, count and input.
bool WritePrefs(const std::string& folder, uint32_t bits, int sequences, const std::string& input) {
  std::ifstream in(folder + "/prefs.bin", std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PrefsRecord record;
  if (!DecodePrefs(bytes.data(), bytes.size(), record)) return false;
  if (bits % 1048576 == 0) {
    record.seqLen = static_cast<int>(bits / 1048576);
    record.seqLenUnit = 2;
  } else if (bits % 1024 == 0) {
    record.seqLen = static_cast<int>(bits / 1024);
    record.seqLenUnit = 1;
  } else {
    record.seqLen = static_cast<int>(bits);
    record.seqLenUnit = 0;
  }
  record.seqCount = sequences;
  record.files = {wxString::FromUTF8(input.c_str())};
  const std::vector<unsigned char> out = EncodePrefs(record);
  std::ofstream file(folder + "/prefs.bin", std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report's name: the first text file the program writes and closes.
// A message box during the run is answered.
std::string AwaitReport(PrivateDisplay& x, Window main, int inotifyFd, int endFd, int* boxes) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {endFd, POLLIN, 0}};
    const int ready = poll(fds, 2, 1000);
    if (ready < 0) return "";
    if (ready == 0) {
      *boxes += AnswerBoxes(x, main);
      continue;
    }
    if (fds[1].revents != 0) return "";
    const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len > 0) {
        const std::string name = e->name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) return name;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

int TaskCount(pid_t pid) {
  int count = 0;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr) return 0;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

RunFigures WindowRun(const std::string& binDir, const std::string& folder, uint32_t bits, int sequences,
                     const std::string& input) {
  RunFigures figures;
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/Quorvane_MT";
  if (!CopyFile(binDir + "/Quorvane_MT", program, 0755)) {
    std::fprintf(stderr, "no program %s/Quorvane_MT\n", binDir.c_str());
    return figures;
  }
  for (const char* name : DATA_FILES) symlink((binDir + "/" + name).c_str(), (folder + "/" + name).c_str());
  CopyFile(binDir + "/FFTWwisdom_f", folder + "/FFTWwisdom_f");

  PrivateDisplay x;
  if (!x.Start()) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return figures;
  }
  const std::vector<std::string> env = ProgramEnvironment(x, folder);

  // A first start and ESC: the program writes its preferences.
  if (!std::ifstream(folder + "/prefs.bin")) {
    const pid_t pid = Spawn({program}, env, folder.c_str(), -1, true);
    const int endFd = ProcessEndFd(pid);
    if (AwaitWindow(x, endFd) == 0 || !CloseProgram(x, pid, endFd)) {
      std::fprintf(stderr, "the program's window did not come, or did not close\n");
      return figures;
    }
    close(endFd);
  }
  if (!WritePrefs(folder, bits, sequences, input)) {
    std::fprintf(stderr, "cannot set the preferences in %s\n", folder.c_str());
    return figures;
  }
  std::remove((folder + "/_Quorvane.txt").c_str());

  const int inotifyFd = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(inotifyFd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  const pid_t pid = Spawn({program}, env, folder.c_str(), -1, true);
  const int endFd = ProcessEndFd(pid);
  const Window window = AwaitWindow(x, endFd);
  if (window == 0) {
    std::fprintf(stderr, "the program's window did not come\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return figures;
  }
  const std::string procs = "/proc/" + std::to_string(pid);
  const std::string xStat = "/proc/" + std::to_string(x.server) + "/stat";
  const int idleTasks = TaskCount(pid);
  x.PressKeys(window, {XK_Alt_L, XK_s});
  // The workers appear within seconds of a press that took.
  bool started = false;
  int boxes = 0;
  for (int i = 0; i < 600 && !started && !HasEnded(endFd); ++i) {
    boxes += AnswerBoxes(x, window);
    started = TaskCount(pid) > idleTasks + 1;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!started) {
    std::fprintf(stderr, "Start did not take\n");
    CloseProgram(x, pid, endFd);
    return figures;
  }
  // From the workers' start on (about the start of the testing phase).
  const double gui0 = StatCpu(procs + "/task/" + std::to_string(pid) + "/stat");
  const double x0 = StatCpu(xStat);
  const std::string report = AwaitReport(x, window, inotifyFd, endFd, &boxes);
  figures.boxes = boxes;
  close(inotifyFd);
  figures.guiCpu = StatCpu(procs + "/task/" + std::to_string(pid) + "/stat") - gui0;
  figures.xCpu = StatCpu(xStat) - x0;
  // The toolkit's own threads (gmain, gdbus, ...; the program's threads,
  // the tests' sub-threads among them, carry the program's name) since the
  // program started.
  if (DIR* dir = opendir((procs + "/task").c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string task = procs + "/task/" + e->d_name;
      if (e->d_name[0] != '.' && ReadAll(task + "/comm") != "Quorvane_MT\n")
        figures.otherCpu += std::max(0.0, StatCpu(task + "/stat"));
    }
    closedir(dir);
  }
  const bool closed = CloseProgram(x, pid, endFd);
  close(endFd);
  if (report.empty() || !closed) {
    std::fprintf(stderr, "the window run did not end with a report\n");
    return figures;
  }
  figures.ok = ParseCpuLines(ReadAll(folder + "/" + report), &figures);
  if (!figures.ok) std::fprintf(stderr, "no CPU lines in %s/%s\n", folder.c_str(), report.c_str());
  return figures;
}

// ---------------------------------------------------------------- engine

double ThreadCpu() {
  rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A view without a window: the window's default concurrency, the log kept.
class EngineView : public RunView {
 public:
  explicit EngineView(std::string input) : input_(std::move(input)) {
    current_ = this;
    oldLog_ = SetLogHandler([](const wxString& text) { current_->log += text.utf8_str().data(); });
    oldBox_ = SetMessageBoxHandler([](const wxString& text, const wxString& caption, long) {
      current_->log += std::string("[box] ") + caption.utf8_str().data() + ": " + text.utf8_str().data() + "\n";
      return static_cast<int>(wxOK);
    });
  }
  ~EngineView() override {
    SetLogHandler(oldLog_);
    SetMessageBoxHandler(oldBox_);
    current_ = nullptr;
  }
  std::string log;
  int Concurrency() override { return std::min(platform::ProcessorCount(), 30); }
  std::string InputText() override { return input_; }
  void SetStatus(int, const std::string&) override {}
  void ShowPage(int) override {}
  // The thread's CPU time at the first dispatch, in the first sequence.
  double firstDispatchCpu = -1;
  void DispatchEvents() override {
    if (firstDispatchCpu < 0) firstDispatchCpu = ThreadCpu();
  }
  void ClearResults() override {}
  bool ShowResults(const ResultsModel&, bool) override { return true; }
  void ShowPearson(const ResultsModel&) override {}
  void ShowPlot(const PlotSeries&) override {}
  void ShowGofTable(const GofResults&) override {}
  int LogLineCount() override { return 0; }
  std::string LogLine(int) override { return ""; }

 private:
  static EngineView* current_;
  std::string input_;
  LogHandler oldLog_ = nullptr;
  MessageBoxHandler oldBox_ = nullptr;
};

EngineView* EngineView::current_ = nullptr;

// In this (forked) process; the figures are written to fd.
int EngineChild(const std::string& binDir, const std::string& folder, uint32_t bits, int sequences,
                const std::string& input, int fd) {
  if (!wxInitialize()) return 1;
  std::filesystem::create_directories(folder);
  nullrun::BatteryConfig config;
  config.folder = folder;
  config.binDir = binDir;
  if (!nullrun::PrepareFolder(config)) return 1;
  std::vector<char> dir(folder.begin(), folder.end());
  dir.push_back('\0');
  dataDir = dir.data();
  nullrun::UseWindowDefaults(bits, sequences);
  platform::DynamicLibrary* plugin = nullptr;
  if (IsPluginPath(input.c_str())) {
    plugin = platform::LoadDynamicLibrary(PluginLoadPath(input.c_str(), binDir.c_str()).c_str());
    if (plugin == nullptr) {
      std::fprintf(stderr, "cannot load %s\n", input.c_str());
      return 1;
    }
  } else {
    inputPattern = new char[input.size() + 1];
    std::strcpy(inputPattern, input.c_str());
  }
  RunFigures figures;
  {
    EngineView view(input);
    const int result = RunTests(view, plugin);
    figures.guiCpu = ThreadCpu() - view.firstDispatchCpu;
    figures.ok = result == 0 && ParseCpuLines(view.log, &figures);
    if (!figures.ok) std::fprintf(stderr, "the engine run failed (%d):\n%s\n", result, view.log.c_str());
  }
  figures.own = lastEngineCost.ownSeconds;
  delete[] inputPattern;
  inputPattern = nullptr;
  platform::FreeDynamicLibrary(plugin);
  const bool written = write(fd, &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  wxUninitialize();
  return figures.ok && written ? 0 : 1;
}

RunFigures EngineRun(const std::string& binDir, const std::string& folder, uint32_t bits, int sequences,
                     const std::string& input) {
  RunFigures figures;
  int fds[2];
  if (pipe(fds) != 0) return figures;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    _exit(EngineChild(binDir, folder, bits, sequences, input, fds[1]));
  }
  close(fds[1]);
  if (read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures.ok = false;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) figures.ok = false;
  return figures;
}

// ---------------------------------------------------------------- output

double Ratio(const RunFigures& f, int processors) { return f.phase / (f.testCpu / processors); }

void PrintRun(const char* side, int round, const RunFigures& f, int processors) {
  if (!f.ok) {
    std::printf("%-6s %5d  failed\n", side, round);
    return;
  }
  std::printf("%-6s %5d  %9.2f  %10.2f  %6.3f  %8.2f", side, round, f.phase, f.testCpu, Ratio(f, processors),
              f.guiCpu);
  if (f.own >= 0)
    std::printf("  %8.2f  %8s  %8s\n", f.own, "-", "-");
  else
    std::printf("  %8s  %8.2f  %8.2f  (%d message box(es) answered)\n", "-", f.otherCpu, f.xCpu, f.boxes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: window_vs_engine BITS SEQUENCES INPUT [ROUNDS] [window|engine]\n");
    return 2;
  }
  const uint32_t bits = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  const int sequences = std::atoi(argv[2]);
  const std::string input = argv[3];
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  const std::string only = argc > 5 ? argv[5] : "";
  if (bits < 32 || sequences < 1 || sequences > 9999 || (!only.empty() && only != "window" && only != "engine"))
    return 2;
  const std::string binDir = nullrun::ExecutableFolder();
  char folderTemplate[] = "/tmp/window_vs_engine.XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  const int processors = platform::ProcessorCount();

  std::printf("# window_vs_engine");
  for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n# %d sequences of %u bits of %s, %d processors; times in seconds\n", sequences, bits,
              input.c_str(), processors);
  std::printf("# ratio = testing phase / (test CPU / processors); GUI = the CPU time of the thread that\n"
              "# runs the engine (the window's GUI thread) from the first sequence to the end of the run;\n"
              "# own = the engine's own time between the sequences' tests; toolkit = the CPU time of the\n"
              "# toolkit's own threads; X = the X server's CPU time over the run\n");
  std::printf("%-6s %5s  %9s  %10s  %6s  %8s  %8s  %8s  %8s\n", "run", "round", "phase", "test CPU", "ratio", "GUI",
              "own", "toolkit", "X");
  std::vector<RunFigures> windows, engines;
  for (int r = 1; r <= rounds; ++r) {
    if (only != "engine") {
      windows.push_back(WindowRun(binDir, folder + "/window", bits, sequences, input));
      PrintRun("window", r, windows.back(), processors);
    }
    if (only != "window") {
      engines.push_back(EngineRun(binDir, folder + "/engine" + std::to_string(r), bits, sequences, input));
      PrintRun("engine", r, engines.back(), processors);
    }
    if (only.empty() && windows.back().ok && engines.back().ok)
      std::printf("round %d: window against engine: testing phase %+.1f %%\n", r,
                  (windows.back().phase / engines.back().phase - 1) * 100);
  }
  std::filesystem::remove_all(folder);

  auto best = [](const std::vector<RunFigures>& runs) {
    const RunFigures* b = nullptr;
    for (const RunFigures& f : runs)
      if (f.ok && (b == nullptr || f.phase < b->phase)) b = &f;
    return b;
  };
  const RunFigures* w = best(windows);
  const RunFigures* e = best(engines);
  std::printf("\n");
  if (w != nullptr)
    std::printf("window: shortest testing phase %.2f s for %.2f s of test CPU: %.3f x (CPU / %d)\n", w->phase,
                w->testCpu, Ratio(*w, processors), processors);
  if (e != nullptr)
    std::printf("engine: shortest testing phase %.2f s for %.2f s of test CPU: %.3f x (CPU / %d)\n", e->phase,
                e->testCpu, Ratio(*e, processors), processors);
  if (w != nullptr && e != nullptr) {
    std::printf("window against engine: testing phase %+.1f %%, ratio %+.1f %%\n", (w->phase / e->phase - 1) * 100,
                (Ratio(*w, processors) / Ratio(*e, processors) - 1) * 100);
    std::printf("window within 1.25 x (test CPU / processors): %s; within 5 %% of the engine: %s\n",
                Ratio(*w, processors) <= 1.25 ? "yes" : "no", w->phase <= 1.05 * e->phase ? "yes" : "no");
  }
  const bool failed = std::any_of(windows.begin(), windows.end(), [](const RunFigures& f) { return !f.ok; }) ||
                      std::any_of(engines.begin(), engines.end(), [](const RunFigures& f) { return !f.ok; });
  return failed ? 1 : 0;
}
