// The third level (the KS and AD summary rows and the goodness-of-fit table)
// on a small battery whose rows are made dependent on purpose: rows of
// one-sided and two-sided p-values of overlapping window sums over the same
// sequence. Judged as if the rows were independent, the table and the
// summary rows condemn a perfect source far more often than they say;
// judged under the rows' dependence measured from the run itself, they hold
// their null. Fixed seeds: the run is the same every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "battery/Distributions.h"
#include "battery/GofTables.h"
#include "battery/PValueTests.h"
#include "battery/RunState.h"
#include "engine/GofResults.h"
#include "engine/ResultsModel.h"

namespace {

constexpr int WINDOWS = 24;    // one-sided rows
constexpr int TWO_SIDED = 16;  // two-sided rows over the first windows
constexpr int ROWS = WINDOWS + TWO_SIDED;
constexpr int STEP = 16, WIDTH = 64;  // windows overlap by three quarters

// One sequence: the rows' p-values from one draw of normals.
std::vector<double> Sequence(std::mt19937_64& gen) {
  std::normal_distribution<double> normal;
  std::vector<double> x(STEP * (WINDOWS - 1) + WIDTH);
  for (double& v : x) v = normal(gen);
  std::vector<double> p(ROWS);
  for (int w = 0; w < WINDOWS; ++w) {
    double sum = 0;
    for (int i = 0; i < WIDTH; ++i) sum += x[w * STEP + i];
    const double z = sum / std::sqrt(static_cast<double>(WIDTH));
    p[w] = NormalCdf(z);
    if (w < TWO_SIDED) p[WINDOWS + w] = 2 * NormalCdf(-std::fabs(z));
  }
  return p;
}

// A run of the small battery through the results model, as the engine
// finishes it.
void RunBattery(ResultsModel& model, int sequences, uint64_t seed) {
  std::mt19937_64 gen(seed);
  model.Reset(4, 0.001);
  for (int r = 0; r < ROWS; ++r) model.AddRow("row " + std::to_string(r));
  for (int s = 0; s < sequences; ++s) model.AddSequence(Sequence(gen).data());
  model.FinishRun(sequences);
  model.UpdateStatistics();
}

// The cells of one run: the table's 14 (statistic, column), then the
// summary rows' 6 (KS, AD, Bino, each over the KS and the AD column).
constexpr int CELLS = GOF_STATISTICS * 2 + 6;

// P(X >= k) for X binomial (n, p).
double BinomialUpper(int k, int n, double p) {
  double sum = 0;
  for (int j = k; j <= n; ++j)
    sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0) + j * std::log(p) +
                    (n - j) * std::log1p(-p));
  return sum;
}

TEST(ThirdLevelTest, DependentRowsHoldTheNullOnlyWhenTheirDependenceIsTakenIntoAccount) {
  constexpr int RUNS = 150, SEQUENCES = 100;
  std::vector<double> before[CELLS], after[CELLS];
  GofSplineTables tables;
  BuildGofSplineTables(tables);
  for (int run = 0; run < RUNS; ++run) {
    ResultsModel model;
    RunBattery(model, SEQUENCES, 1000 + run);
    const PlotSeries series = SortedPlotSeries(model.Rows(), model.FinalKs().data(), model.FinalAd().data());
    ASSERT_EQ(series.Count(), ROWS);
    ASSERT_TRUE(model.Third().dependence.sound);
    // As if independent: the tables' laws, and KS and AD of the rows' values.
    double column[GOF_STATISTICS];
    const std::vector<double>* values[2] = {&series.ks, &series.ad};
    for (int c = 0; c < 2; ++c) {
      ComputeGofColumn(ROWS, values[c]->data(), tables, column);
      for (int k = 0; k < GOF_STATISTICS; ++k) before[2 * k + c].push_back(column[k]);
      before[2 * GOF_STATISTICS + c].push_back(KsUniformPValue(values[c]->data(), ROWS));
      before[2 * GOF_STATISTICS + 2 + c].push_back(AdUniformPValue(values[c]->data(), ROWS));
      before[2 * GOF_STATISTICS + 4 + c].push_back(ThresholdBinomialP(values[c]->data(), ROWS));
    }
    // Under the rows' dependence.
    const GofResults table = ComputeGofResults(series, model.Third());
    for (int k = 0; k < GOF_STATISTICS * 2; ++k) after[k].push_back(table.probability[k / 2][k % 2]);
    for (int c = 0; c < 2; ++c) {
      after[2 * GOF_STATISTICS + c].push_back(model.SummaryPValue(0, 2 + c));
      after[2 * GOF_STATISTICS + 2 + c].push_back(model.SummaryPValue(1, 2 + c));
      after[2 * GOF_STATISTICS + 4 + c].push_back(model.SummaryPValue(2, 2 + c));
    }
  }
  FreeGofSplineTables(tables);

  // At most 1.2 x the nominal share below 0.05 and 0.01, within binomial
  // error, and uniform as a whole; judged as if independent, cells break
  // the same bound.
  const auto below = [](const std::vector<double>& v, double t) {
    return static_cast<int>(std::count_if(v.begin(), v.end(), [t](double x) { return x < t; }));
  };
  int brokenBefore = 0;
  for (int k = 0; k < CELLS; ++k) {
    for (double t : {0.05, 0.01}) {
      const int count = below(after[k], t);
      EXPECT_GT(BinomialUpper(count, RUNS, 1.2 * t), 1e-3) << "cell " << k << ": " << count << " below " << t;
      brokenBefore += BinomialUpper(below(before[k], t), RUNS, 1.2 * t) <= 1e-3;
    }
    std::vector<double> v = after[k];
    std::sort(v.begin(), v.end());
    ASSERT_GE(v.front(), 0.0) << "cell " << k;
    EXPECT_GT(KsUniformPValue(v.data(), RUNS), 1e-3) << "cell " << k;
  }
  EXPECT_GE(brokenBefore, 10);
}

TEST(ThirdLevelTest, TooFewSequencesLeaveTheSummaryRowsAndTheTableShort) {
  ResultsModel model;
  RunBattery(model, ROW_DEPENDENCE_MIN_SEQUENCES - 1, 7);
  EXPECT_FALSE(model.Third().dependence.sound);
  for (int row : {0, 1, 2})
    for (int column : {2, 3}) {
      EXPECT_EQ(model.SummaryPValue(row, column), PVALUE_SHORT);
      EXPECT_EQ(model.CellText(row, column), " short");
    }
  const PlotSeries series = SortedPlotSeries(model.Rows(), model.FinalKs().data(), model.FinalAd().data());
  const GofResults table = ComputeGofResults(series, model.Third());
  for (int k = 0; k < GOF_STATISTICS; ++k)
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(table.probability[k][c], PVALUE_SHORT);
      EXPECT_EQ(GofCellText(table.probability[k][c]), " short");
    }
  // From the least count on, they are judged.
  RunBattery(model, ROW_DEPENDENCE_MIN_SEQUENCES, 7);
  EXPECT_TRUE(model.Third().dependence.sound);
  EXPECT_GE(model.SummaryPValue(0, 2), 0.0);
}

}  // namespace
