// null_sweep: the settings of the null-law sweep (tools/nullrun/sweep.py).
//   null_sweep SEQUENCES [CLASS ...]
// For each test class the window offers (or the ones named), the settings
// of the sweep: the window's defaults; each parameter control at the
// smallest and the largest value it accepts, the others at their defaults
// (a length or distance with its unit: the smallest in bits, the largest in
// Mbit); the count limits at 1 and 2. Each setting is fed to the globals as
// the Start handler feeds the window's controls (ui/TestPanels.cpp,
// FeedParameter), and taken at the smallest sequence length the engine
// accepts for it: the engine's own two passes of parameter checks
// (engine/ParameterChecks.cpp) with this test alone enabled and 2
// sequences (the fewest whose rows the engine judges, and the count that
// admits the shortest sequences), then the test's constructor, and the test
// must append at least one pair with a p-value (not " short") on a sequence
// of that length: below it the test appends nothing or only " short".
//
// Prints one line per setting:
//   ID <tab> CLASS <tab> BITS <tab> SEQUENCES <tab> SECONDS <tab> name=value ...
// with the globals of the test as the checks leave them (null_run skips the
// checks and their corrections, so it is given the corrected values), and
// SECONDS the estimated CPU time of SEQUENCES sequences. A setting whose one
// test takes too long for SEQUENCES sequences gets fewer (at least 1,000);
// one that even so is beyond the budget, or that no length up to 2^28 bits
// admits, is a comment line "# ID <tab> CLASS <tab> reason".
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/init.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "battery/Messages.h"
#include "battery/RunState.h"
#include "battery/TESTthd.h"
#include "engine/ParameterChecks.h"
#include "engine/TestFactory.h"
#include "tools/nullrun/NullRun.h"
#include "ui/StartHandler.h"
#include "ui/TestPanels.h"

namespace {

// A control's reading (the spin control's value, the spin button's
// position, the text box's number, 1 for a tick, the selected item) and,
// for a unit-scaled spin control, its unit choice.
struct Reading {
  const ParamSpec* param;
  uint32_t reading;
  int unit;
};

// The fewest sequences whose rows the engine judges; the checks that depend
// on the count admit their shortest sequences there.
constexpr int CHECK_COUNT = 2;
// The window's default sequence length (1 Mbit).
constexpr uint32_t DEFAULT_LENGTH = 1u << 20;

struct Setting {
  std::string id;
  const TestPanelSpec* panel;
  std::vector<Reading> changes;
  int checkCount = CHECK_COUNT;  // seqCount seen by the checks and the constructor
  uint32_t length = 0;  // 0: the smallest the engine accepts; else this length
};

// No length above this is probed.
constexpr uint32_t LONGEST_PROBE = 1u << 28;
// CPU seconds one setting may take; above it fewer sequences are run, down
// to FEWEST_SEQUENCES, and a setting that needs more than LONGEST_SETTING
// seconds even so is left out.
constexpr double SETTING_BUDGET = 600;
constexpr double LONGEST_SETTING = 1800;
constexpr int FEWEST_SEQUENCES = 1000;

const char* ParamName(const ParamSpec& p) {
  for (const nullrun::ParamRef& r : nullrun::PARAMS)
    if ((p.intGlobal != nullptr && r.i == p.intGlobal) || (p.unsignedGlobal != nullptr && r.u == p.unsignedGlobal))
      return r.name;
  return nullptr;
}

bool IsCountLimit(const char* name) {
  static const char* const LIMITS[] = {"amlsBlkmax", "autowMaxPv", "partitionKnum", "notmTempl", "weightProb", "liCoK"};
  for (const char* limit : LIMITS)
    if (std::strcmp(name, limit) == 0) return true;
  return false;
}

uint32_t DefaultReading(const ParamSpec& p) {
  return p.feed == ParamFeed::DecimalText ? DecimalTextValue(p.text) : static_cast<uint32_t>(p.value);
}

int DefaultUnit(const TestPanelSpec& panel, const ParamSpec& p) {
  if (p.feed != ParamFeed::Unit) return 0;
  for (size_t j = 0; j < panel.paramCount; ++j)
    if (panel.params[j].kind == ParamKind::Unit && panel.params[j].choice == p.choice) return panel.params[j].value;
  return 0;
}

// Every global as the Start handler feeds it from a window at its defaults
// but for the setting's controls. The window keeps AMLS's two lengths in
// order: moving one past the other moves the other with it.
void ApplySetting(const Setting& s) {
  FeedDefaultParameters();
  for (const Reading& r : s.changes) {
    FeedParameter(*r.param, r.reading, r.unit);
    const char* name = ParamName(*r.param);
    if (std::strcmp(name, "amlsLmin") == 0 || std::strcmp(name, "amlsLmax") == 0) {
      const bool isMin = std::strcmp(name, "amlsLmin") == 0;
      for (size_t j = 0; j < s.panel->paramCount; ++j) {
        const ParamSpec& other = s.panel->params[j];
        const char* otherName = ParamName(other);
        if (otherName == nullptr || std::strcmp(otherName, isMin ? "amlsLmax" : "amlsLmin") != 0) continue;
        const uint32_t otherReading = DefaultReading(other);
        if (isMin ? otherReading < r.reading : otherReading > r.reading) FeedParameter(other, r.reading, 0);
      }
    }
  }
}

std::vector<Setting> SettingsOf(const TestPanelSpec& panel) {
  std::vector<Setting> settings;
  const std::string cls = nullrun::CLASS_NAMES[panel.slot];
  settings.push_back({cls + ".default", &panel, {}});
  for (size_t i = 0; i < panel.paramCount; ++i) {
    const ParamSpec& p = panel.params[i];
    const char* name = ParamName(p);
    if (name == nullptr || p.feed == ParamFeed::None) continue;
    std::vector<Reading> readings;
    switch (p.kind) {
      case ParamKind::Spin:
        // A unit-scaled length: its smallest in bits, its largest in Mbit.
        readings.push_back({&p, static_cast<uint32_t>(p.min), 0});
        readings.push_back({&p, static_cast<uint32_t>(p.max), p.feed == ParamFeed::Unit ? 2 : 0});
        break;
      case ParamKind::SpinButton:
        readings.push_back({&p, static_cast<uint32_t>(p.min), 0});
        readings.push_back({&p, static_cast<uint32_t>(p.max), 0});
        break;
      case ParamKind::Text:
        // Any decimal text: 0 and the largest it reads (strtoul saturates).
        readings.push_back({&p, 0, 0});
        readings.push_back({&p, 0xFFFFFFFFu, 0});
        break;
      case ParamKind::Check:
        readings.push_back({&p, 0, 0});
        readings.push_back({&p, 1, 0});
        break;
      case ParamKind::Choice:
        for (int item = 0; item < p.itemCount; ++item) readings.push_back({&p, static_cast<uint32_t>(item), 0});
        break;
      default:
        break;
    }
    if (IsCountLimit(name)) {
      readings.push_back({&p, 1, 0});
      readings.push_back({&p, 2, 0});
    }
    for (const Reading& r : readings) {
      if (r.reading == DefaultReading(p) && r.unit == DefaultUnit(panel, p)) continue;
      Setting s{"", &panel, {r}};
      // The id shows the global the reading feeds.
      ApplySetting(s);
      long long value = p.intGlobal != nullptr ? *p.intGlobal : static_cast<long long>(*p.unsignedGlobal);
      s.id = cls + "." + name + "=" + std::to_string(value);
      bool seen = false;
      for (const Setting& other : settings) seen = seen || other.id == s.id;
      if (seen) continue;
      settings.push_back(s);
      // A count limit bites where the test has more to count than it: at
      // the window's default length too.
      if (IsCountLimit(name) && r.reading <= 2) {
        s.id += "@" + std::to_string(DEFAULT_LENGTH);
        s.length = DEFAULT_LENGTH;
        settings.push_back(s);
      }
    }
  }
  if (panel.slot == SLOT_COLLISION) {
    // The collision test's word counts come from the limits file's section
    // for the run's count: the largest count the window offers too.
    Setting many{cls + ".default.seqCount=9999", &panel, {}};
    many.checkCount = 9999;
    settings.push_back(many);
  }
  return settings;
}

std::vector<std::string> logLines;
void KeepLog(const wxString& text) { logLines.push_back(text.ToStdString()); }
int AnswerBox(const wxString& text, const wxString&, long) {
  logLines.push_back("box: " + text.ToStdString());
  return wxOK;
}

struct Probe {
  bool accepted = false;
  int pairs = 0;  // with a p-value or a fail, not " short"
  double seconds = 0;  // of one RunTest
  std::string reason;
  std::string params;  // the test's globals after the checks
  bool timedOut = false;
};

std::string Flatten(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l;
  for (char& c : out)
    if (c == '\n' || c == '\t') c = ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string GlobalsOf(const TestPanelSpec& panel) {
  std::string out;
  for (size_t i = 0; i < panel.paramCount; ++i) {
    const ParamSpec& p = panel.params[i];
    const char* name = ParamName(p);
    if (name == nullptr || p.feed == ParamFeed::None) continue;
    const long long value = p.intGlobal != nullptr ? *p.intGlobal : static_cast<long long>(*p.unsignedGlobal);
    out += std::string(" ") + name + "=" + std::to_string(value);
  }
  if (panel.slot == SLOT_DFT)
    out += " dftFirstMode=" + std::to_string(dftFirstMode) + " dftModeStep=" + std::to_string(dftModeStep);
  return out;
}

// The constructor and one sequence through the test (after a first one,
// repeated until a tenth of a second has passed, for a usable time), in
// the child process of ProbeAt.
Probe RunOnce(const Setting& s, uint32_t n) {
  Probe probe;
  const int slot = s.panel->slot;
  TESTthd* test = CreateTest(slot);
  if (test == nullptr || test->status == TEST_DISABLED) {
    probe.reason = "disabled by its constructor: " + Flatten(logLines);
    delete test;
    return probe;
  }
  probe.accepted = true;
  nullrun::SplitMix64 gen(0x5EEDull + n);
  std::vector<uint32_t> words;
  test->slot = slot;
  // A first sequence untimed: tests build what they keep for the run
  // (tables, laws) there.
  nullrun::FillSequence(gen, words, n);
  seqIndex = 1;
  test->RunTest();
  for (char* label : resultLabels[slot]) delete[] label;
  resultLabels[slot].clear();
  resultPValues[slot].clear();
  int runs = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    nullrun::FillSequence(gen, words, n);
    seqIndex = runs + 2;
    test->RunTest();
    probe.pairs = 0;
    for (double v : resultPValues[slot]) probe.pairs += v > -1 || v == PVALUE_FAIL;
    for (char* label : resultLabels[slot]) delete[] label;
    resultLabels[slot].clear();
    resultPValues[slot].clear();
    ++runs;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < 0.1 && runs < 1000);
  probe.seconds = elapsed / runs;
  seqBits = nullptr;
  delete test;
  if (probe.pairs == 0) probe.reason = "no pair with a p-value";
  return probe;
}

// The setting at n bits through the engine's checks, then the constructor
// and one sequence in a child process, which is ended after
// PROBE_SECONDS (a test can take hours on one long sequence).
constexpr int PROBE_SECONDS = 30;
Probe ProbeAt(const Setting& s, uint32_t n) {
  Probe probe;
  ApplySetting(s);
  seqLen = n;
  seqCount = s.checkCount;
  for (TestEntry& e : testTable) e.enabled = false;
  const int slot = s.panel->slot;
  testTable[slot].enabled = true;
  logLines.clear();
  CheckParametersFirstPass();
  CheckParametersSecondPass();
  if (!testTable[slot].enabled) {
    probe.reason = "refused: " + Flatten(logLines);
    return probe;
  }
  probe.params = GlobalsOf(*s.panel);
  int fds[2];
  if (pipe(fds) != 0) return probe;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const Probe p = RunOnce(s, n);
    const std::string line = std::to_string(p.accepted) + " " + std::to_string(p.pairs) + " " +
                             std::to_string(p.seconds) + " " + p.reason;
    if (write(fds[1], line.data(), line.size()) < 0) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  std::string line;
  pollfd pfd{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(PROBE_SECONDS);
  for (;;) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || poll(&pfd, 1, left) <= 0) {
      kill(child, SIGKILL);
      probe.timedOut = true;
      probe.reason = "one sequence takes more than " + std::to_string(PROBE_SECONDS) + " s";
      break;
    }
    char buf[4096];
    const ssize_t got = read(fds[0], buf, sizeof buf);
    if (got <= 0) break;
    line.append(buf, static_cast<size_t>(got));
  }
  close(fds[0]);
  waitpid(child, nullptr, 0);
  if (probe.timedOut) return probe;
  int accepted = 0;
  char reason[2048] = "";
  if (std::sscanf(line.c_str(), "%d %d %lf %2047[^\n]", &accepted, &probe.pairs, &probe.seconds, reason) < 3) {
    probe.reason = "the probe ended without an answer";
    return probe;
  }
  probe.accepted = accepted != 0;
  probe.reason = reason;
  return probe;
}

bool Usable(const Probe& p) { return p.accepted && p.pairs > 0; }

// The smallest length the engine accepts for the setting and at which the
// test appends a pair: doubling, then halving the interval.
uint32_t SmallestLength(const Setting& s, Probe* found, std::string* reason) {
  uint32_t hi = 1;
  Probe probe;
  for (;;) {
    probe = ProbeAt(s, hi);
    if (Usable(probe)) break;
    if (probe.timedOut) {
      *reason = "at " + std::to_string(hi) + " bits " + probe.reason + ", beyond the sweep's budget";
      return 0;
    }
    if (hi >= LONGEST_PROBE) {
      *reason = "no length up to " + std::to_string(LONGEST_PROBE) + " bits (" + probe.reason + ")";
      return 0;
    }
    hi *= 2;
  }
  uint32_t lo = hi / 2;  // not usable (or 0)
  *found = probe;
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const Probe p = ProbeAt(s, mid);
    if (Usable(p)) {
      hi = mid;
      *found = p;
    } else {
      lo = mid;
    }
  }
  return hi;
}


// One line for the setting at n bits (0: its smallest length), or the
// comment saying why it is left out.
void PrintSetting(const Setting& s, const std::string& id, uint32_t n, int sequences) {
  const char* cls = nullrun::CLASS_NAMES[s.panel->slot];
  Probe probe;
  std::string reason;
  if (n == 0) {
    n = SmallestLength(s, &probe, &reason);
  } else {
    probe = ProbeAt(s, n);
    if (!Usable(probe)) {
      reason = "at " + std::to_string(n) + " bits: " + probe.reason;
      n = 0;
    }
  }
  if (n == 0) {
    std::printf("# %s\t%s\t%s\n", id.c_str(), cls, reason.c_str());
    std::fflush(stdout);
    return;
  }
  int count = sequences;
  double seconds = probe.seconds * count;
  if (seconds > SETTING_BUDGET) {
    count = std::max(FEWEST_SEQUENCES, static_cast<int>(SETTING_BUDGET / probe.seconds));
    count = std::min(count, sequences);
    seconds = probe.seconds * count;
  }
  if (seconds > LONGEST_SETTING) {
    std::printf("# %s\t%s\tsmallest length %u bits: %.0f s for %d sequences, beyond the sweep's budget\n", id.c_str(),
                cls, n, seconds, count);
    std::fflush(stdout);
    return;
  }
  std::string params = probe.params;
  if (s.panel->slot == SLOT_COLLISION) params += " seqCount=" + std::to_string(s.checkCount);
  std::printf("%s\t%s\t%u\t%d\t%.1f\t%s\n", id.c_str(), cls, n, count, seconds, params.empty() ? "" : params.c_str() + 1);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: null_sweep SEQUENCES [ladder=TOP] [CLASS ...]\n");
    return 2;
  }
  const int sequences = std::atoi(argv[1]);
  // ladder=TOP: instead of the settings, each class's defaults at its
  // smallest length times 2^(k/2), k = 1, 2, ..., up to TOP bits.
  uint32_t ladderTop = 0;
  std::vector<const char*> classes;
  for (int i = 2; i < argc; ++i)
    if (std::strncmp(argv[i], "ladder=", 7) == 0)
      ladderTop = static_cast<uint32_t>(std::strtoul(argv[i] + 7, nullptr, 0));
    else
      classes.push_back(argv[i]);
  if (!wxInitialize()) return 2;
  const std::string folder = nullrun::ExecutableFolder();
  dataDir = const_cast<char*>(folder.c_str());
  char scratch[PATH_BUF_SIZE];
  pathBuf = scratch;
  SetLogHandler(KeepLog);
  SetMessageBoxHandler(AnswerBox);
  EnsureLnFactorial(1 << 20);
  for (const TestPanelSpec& panel : TEST_PANELS) {
    if (panel.slot == SLOT_AQL) continue;  // the window never enables it
    const char* cls = nullrun::CLASS_NAMES[panel.slot];
    bool wanted = classes.empty();
    for (const char* c : classes) wanted = wanted || std::strcmp(c, cls) == 0;
    if (!wanted) continue;
    const std::vector<Setting> settings = SettingsOf(panel);
    if (ladderTop == 0) {
      for (const Setting& s : settings) PrintSetting(s, s.id, s.length, sequences);
      continue;
    }
    Probe probe;
    std::string reason;
    const uint32_t first = SmallestLength(settings[0], &probe, &reason);
    if (first == 0) continue;
    for (int k = 1;; ++k) {
      const double n = std::round(first * std::pow(2.0, k / 2.0));
      if (n > ladderTop) break;
      const uint32_t bits = static_cast<uint32_t>(n);
      PrintSetting(settings[0], settings[0].id + "@" + std::to_string(bits), bits, sequences);
    }
  }
  SetLogHandler(nullptr);
  SetMessageBoxHandler(nullptr);
  wxUninitialize();
  return 0;
}
