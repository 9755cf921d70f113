// null_gof: the null law of the third level (the goodness-of-fit table and
// the summary rows) over many runs of the window's default battery.
//   null_gof BITS SEQUENCES FIRST_SEED LAST_SEED [PROCESSES] [parts=P] [values=DIR]
// Runs the battery once per seed, as `null_battery BITS SEQUENCES SEED P`
// does (P engine processes, one part of the sequences each, default 1, each
// held to one processor), PROCESSES parts at a time (default: one per
// processor the tool may run on), and keeps each
// run's p-values in DIR (default /tmp/null_gof/BITSxSEQUENCES) as
// seed<SEED>.bin; a run whose file is there already is not made again, so
// the third level of the same runs can be judged again after a change.
// Then it reads each run's goodness-of-fit table (7 statistics x the KS and
// AD columns) and its summary rows (KS, AD and Bino over the rows' KS and
// AD p-values) as the engine computes them, and prints, per cell, how many
// runs fall below 0.05, 0.01 and 0.001 against the nominal share and the KS
// p-value of its values against the uniform law.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "battery/PValueTests.h"
#include "engine/GofResults.h"
#include "engine/ResultsModel.h"
#include "tools/nullrun/BatteryRun.h"
#include "tools/nullrun/NullRun.h"

namespace {

namespace fs = std::filesystem;

// The cells of one run: the table's 14, then the summary rows' 6.
constexpr int TABLE_CELLS = GOF_STATISTICS * 2;
constexpr int CELLS = TABLE_CELLS + 6;

std::string CellName(int cell) {
  static const char* const COLUMNS[] = {"KS", "AD"};
  static const char* const SUMMARY[] = {"KS", "AD", "Bino"};
  if (cell < TABLE_CELLS) return std::string(GOF_ROW_LABELS[cell / 2]) + "/" + COLUMNS[cell % 2];
  const int s = cell - TABLE_CELLS;
  return std::string("row ") + SUMMARY[s / 2] + "/" + COLUMNS[s % 2];
}

std::string ValuesPath(const std::string& dir, uint64_t seed) { return dir + "/seed" + std::to_string(seed) + ".bin"; }

std::string PartPath(const std::string& path, int part) { return path + ".part" + std::to_string(part); }

// Part `part` of `parts` of a run (its range of the seed's sequences, the
// engine seeing the whole count in its checks) in this (forked) process,
// held to one processor, its p-values saved for the parent.
int RunPart(nullrun::BatteryConfig config, int cpu, const std::string& path, int part, int parts) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) return 1;
  if (!wxInitialize()) return 1;
  const int first = static_cast<int>(static_cast<int64_t>(config.sequences) * part / parts);
  const int last = static_cast<int>(static_cast<int64_t>(config.sequences) * (part + 1) / parts);
  nullrun::BatteryPart result;
  const bool ok = nullrun::PrepareFolder(config) && nullrun::RunBatteryPart(config, first, last - first, &result) &&
                  nullrun::SavePart(result, PartPath(path, part) + ".tmp");
  wxUninitialize();
  std::error_code ignored;
  fs::remove_all(config.folder, ignored);
  if (!ok) return 1;
  fs::rename(PartPath(path, part) + ".tmp", PartPath(path, part), ignored);
  return ignored ? 1 : 0;
}

// The parts of a run joined in order into its values file.
bool JoinParts(const std::string& path, int parts) {
  nullrun::BatteryPart whole;
  for (int p = 0; p < parts; ++p) {
    nullrun::BatteryPart part;
    if (!nullrun::LoadPart(PartPath(path, p), &part)) return false;
    if (p == 0) {
      whole = part;
      continue;
    }
    if (part.labels != whole.labels) return false;
    whole.values.insert(whole.values.end(), part.values.begin(), part.values.end());
    whole.sequences += part.sequences;
  }
  if (!nullrun::SavePart(whole, path + ".tmp")) return false;
  std::error_code ignored;
  fs::rename(path + ".tmp", path, ignored);
  for (int p = 0; p < parts; ++p) fs::remove(PartPath(path, p), ignored);
  return true;
}

// Makes the runs whose values are missing, each in `parts` parts, `processes`
// parts at a time.
bool MakeRuns(const nullrun::BatteryConfig& base, uint64_t first, uint64_t last, int processes, int parts,
              const std::string& dir) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  processes = std::max(1, processes);
  std::vector<pid_t> running(processes, 0);
  std::map<pid_t, uint64_t> seeds;
  bool ok = true;
  auto reap = [&]() {
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid <= 0) return;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "null_gof: a part of the run of seed %llu failed\n",
                   static_cast<unsigned long long>(seeds[pid]));
      ok = false;
    }
    for (pid_t& p : running)
      if (p == pid) p = 0;
  };
  for (uint64_t seed = first; seed <= last; ++seed) {
    const std::string path = ValuesPath(dir, seed);
    if (fs::exists(path)) continue;
    for (int part = 0; part < parts; ++part) {
      if (fs::exists(PartPath(path, part))) continue;
      int slot = -1;
      while ((slot = static_cast<int>(std::find(running.begin(), running.end(), 0) - running.begin())) == processes)
        reap();
      nullrun::BatteryConfig config = base;
      config.seed = seed;
      config.folder = dir + "/run" + std::to_string(seed) + "_" + std::to_string(part);
      fs::create_directories(config.folder);
      const pid_t pid = fork();
      if (pid == 0) _exit(RunPart(config, cpus[slot % cpus.size()], path, part, parts));
      if (pid < 0) return false;
      running[slot] = pid;
      seeds[pid] = seed;
    }
  }
  while (std::any_of(running.begin(), running.end(), [](pid_t p) { return p != 0; })) reap();
  for (uint64_t seed = first; seed <= last && ok; ++seed)
    if (!fs::exists(ValuesPath(dir, seed))) ok = JoinParts(ValuesPath(dir, seed), parts);
  return ok;
}

// The third level of one run, as the engine leaves it: NaN for a cell it
// leaves empty.
std::vector<double> JudgeRun(const nullrun::BatteryPart& part, std::vector<double>* finalKs,
                             std::vector<double>* finalAd) {
  std::vector<double> cells(CELLS, std::nan(""));
  ResultsModel model;
  int pearsonBins = 0;
  if (!nullrun::CombineParts({part}, model, &pearsonBins)) return cells;
  *finalKs = model.FinalKs();
  *finalAd = model.FinalAd();
  const PlotSeries series = SortedPlotSeries(model.Rows(), model.FinalKs().data(), model.FinalAd().data());
  if (model.Rows() > 1 && series.Count() >= 3) {
    const GofResults table = ComputeGofResults(series, model.Third());
    for (int k = 0; k < TABLE_CELLS; ++k) cells[k] = table.probability[k / 2][k % 2];
  }
  for (int s = 0; s < 6; ++s) cells[TABLE_CELLS + s] = model.SummaryPValue(s / 2, 2 + s % 2);
  return cells;
}

// P(X >= k) for X binomial (n, p).
double BinomialUpper(int k, int n, double p) {
  if (k <= 0) return 1;
  double sum = 0;
  for (int j = k; j <= n; ++j)
    sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0) + j * std::log(p) +
                    (n - j) * std::log1p(-p));
  return std::min(1.0, sum);
}

// The share of a run's rows whose p-value lies below t, its variance over
// the runs against the variance it would have with independent rows.
void PrintRowDependence(const std::vector<std::vector<double>> (&finals)[2]) {
  static const double THRESHOLDS[] = {0.001, 0.01, 0.05, 0.5};
  std::printf(
      "\nThe rows' dependence: over the runs, the variance of the count of rows whose KS (AD) p-value lies\n"
      "below t, against its variance with independent rows (R t (1 - t)); the rows' values pooled: share below t\n");
  for (int c = 0; c < 2; ++c) {
    std::printf("%s column:", c == 0 ? "KS" : "AD");
    for (double t : THRESHOLDS) {
      double sum = 0, sumSquares = 0, expected = 0, pooled = 0, rowsAll = 0;
      for (const std::vector<double>& v : finals[c]) {
        int count = 0, rows = 0;
        for (double x : v)
          if (x > -1) count += x < t, ++rows;
        sum += count;
        sumSquares += static_cast<double>(count) * count;
        expected += rows * t * (1 - t);
        pooled += count;
        rowsAll += rows;
      }
      const double n = static_cast<double>(finals[c].size());
      const double variance = (sumSquares - sum * sum / n) / (n - 1);
      std::printf("  t %g: %.2f (share %.4f)", t, variance / (expected / n), pooled / rowsAll);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: null_gof BITS SEQUENCES FIRST_SEED LAST_SEED [PROCESSES] [parts=P] [values=DIR]\n");
    return 2;
  }
  nullrun::BatteryConfig config;
  config.bits = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  config.sequences = std::atoi(argv[2]);
  const uint64_t first = std::strtoull(argv[3], nullptr, 0), last = std::strtoull(argv[4], nullptr, 0);
  int processes = 0, parts = 1;
  std::string dir = "/tmp/null_gof/" + std::to_string(config.bits) + "x" + std::to_string(config.sequences);
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("values=", 0) == 0)
      dir = arg.substr(7);
    else if (arg.rfind("parts=", 0) == 0)
      parts = std::max(1, std::atoi(arg.c_str() + 6));
    else
      processes = std::atoi(arg.c_str());
  }
  if (config.bits < 32 || config.sequences < 2 || last < first) return 2;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  if (processes <= 0) processes = CPU_COUNT(&allowed);
  config.binDir = nullrun::ExecutableFolder();
  fs::create_directories(dir);
  if (!MakeRuns(config, first, last, processes, parts, dir)) return 1;

  std::vector<nullrun::BatteryPart> runs;
  std::vector<uint64_t> seeds;
  for (uint64_t seed = first; seed <= last; ++seed) {
    nullrun::BatteryPart part;
    if (!nullrun::LoadPart(ValuesPath(dir, seed), &part)) {
      std::fprintf(stderr, "null_gof: no values for seed %llu\n", static_cast<unsigned long long>(seed));
      return 1;
    }
    runs.push_back(std::move(part));
    seeds.push_back(seed);
  }
  if (!wxInitialize()) return 1;
  std::printf("# null_gof");
  for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf(
      "\n# the third level of %zu runs of the window's default battery on %d sequences of %u bits of splitmix64,\n"
      "# seeds %llu to %llu, %d rows\n\n",
      runs.size(), config.sequences, config.bits, static_cast<unsigned long long>(first),
      static_cast<unsigned long long>(last), static_cast<int>(runs[0].labels.size()));
  std::printf("Per run: the seed, the table's cells (statistic/column) and the summary rows' cells (row/column)\n%6s",
              "seed");
  for (int k = 0; k < CELLS; ++k) std::printf(" %11s", CellName(k).c_str());
  std::printf("\n");
  std::vector<std::vector<double>> values(CELLS);
  std::vector<double> lowest;
  std::vector<std::vector<double>> finals[2];
  for (size_t i = 0; i < runs.size(); ++i) {
    finals[0].emplace_back();
    finals[1].emplace_back();
    const std::vector<double> cells = JudgeRun(runs[i], &finals[0].back(), &finals[1].back());
    std::printf("%6llu", static_cast<unsigned long long>(seeds[i]));
    double low = 2;
    for (int k = 0; k < CELLS; ++k) {
      std::printf(" %11.4g", cells[k]);
      if (cells[k] >= 0) values[k].push_back(cells[k]);
      if (k < TABLE_CELLS && cells[k] >= 0) low = std::min(low, cells[k]);
    }
    std::printf("\n");
    if (low <= 1) lowest.push_back(low);
  }

  static const double LEVELS[] = {0.05, 0.01, 0.001};
  std::printf("\n== The third level over %zu runs ==\n\n", runs.size());
  std::printf(
      "Per cell: runs below 0.05, 0.01 and 0.001 (expected), the KS p-value of its values against uniform;\n"
      "'over' where the count below 0.05 or 0.01 lies above 1.2 x nominal beyond binomial error (P < 0.01),\n"
      "or the KS p-value is below 1e-3. A cell never written (a \" short\") is counted apart.\n");
  std::printf("%-14s %5s %14s %14s %14s %10s\n", "cell", "runs", "< 0.05", "< 0.01", "< 0.001", "KS");
  int over = 0;
  for (int k = 0; k < CELLS; ++k) {
    std::vector<double> v = values[k];
    const int n = static_cast<int>(v.size());
    if (n < 2) {
      std::printf("%-14s %5d\n", CellName(k).c_str(), n);
      continue;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-14s %5d", CellName(k).c_str(), n);
    bool bad = false;
    for (int l = 0; l < 3; ++l) {
      const int below = static_cast<int>(std::lower_bound(v.begin(), v.end(), LEVELS[l]) - v.begin());
      std::printf(" %5d (%6.1f)", below, n * LEVELS[l]);
      if (l < 2 && BinomialUpper(below, n, std::min(1.0, 1.2 * LEVELS[l])) < 0.01) bad = true;
    }
    const double ks = KsUniformPValue(v.data(), n);
    if (ks < 1e-3) bad = true;
    std::printf(" %10.3g%s\n", ks, bad ? "  over" : "");
    over += bad;
  }
  std::sort(lowest.begin(), lowest.end());
  const auto below = [&](double t) { return std::lower_bound(lowest.begin(), lowest.end(), t) - lowest.begin(); };
  std::printf("\nThe lowest of the 14 table cells: below 0.01 in %td of %zu runs, below 0.001 in %td\n", below(0.01),
              lowest.size(), below(0.001));
  std::printf("Cells over: %d\n", over);
  PrintRowDependence(finals);
  wxUninitialize();
  return 0;
}
