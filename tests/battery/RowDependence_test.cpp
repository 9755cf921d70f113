// The rows' dependence at the second level and the third level's law under
// it: the pair rule's fixed points, the estimate on rows of known
// dependence, and the simulated law against the independent one.
#include "battery/RowDependence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "battery/PValueTests.h"
#include "battery/RunState.h"

namespace {

constexpr int J = ROW_DEPENDENCE_COMPONENTS;

double Trace(int column) {
  double t = 0;
  for (int a = 0; a < J; ++a) t += ROW_DEPENDENCE_C[column][a][a];
  return t;
}

double SecondOrderShare(int column) {
  double s2 = 0;
  for (int a = 0; a < J; ++a)
    for (int b = 0; b < J; ++b) s2 += ROW_DEPENDENCE_C[column][a][b] * ROW_DEPENDENCE_C[column][a][b];
  return s2;
}

// Two rows that are one and the same correlate by 1 (the rule's saturation
// is chosen so, and the result is held below 1), two independent rows by
// the noise taken off, q = -(tr C)^2 / (S - 1), through the same saturation
// q + ((1 - s2) / s2^2) q |q|, and rows whose components correlate by t
// each (as for normal scores correlated by t, to first order) by
// t^2 s2 + (1 - s2) t^4.
TEST(RowDependenceTest, ThePairRuleHoldsItsFixedPoints) {
  for (int column = 0; column < 2; ++column) {
    std::vector<double> rho(J * J, 0.0);
    const double q = -Trace(column) * Trace(column) / 999, s2 = SecondOrderShare(column);
    EXPECT_NEAR(PairCorrelation(column, rho.data(), 1000), q - (1 - s2) / (s2 * s2) * q * q, 1e-12);
    for (double t : {0.3, 0.7, 1.0}) {
      for (int a = 0; a < J; ++a) rho[a * J + a] = t;
      const double s2 = SecondOrderShare(column);
      EXPECT_NEAR(PairCorrelation(column, rho.data(), 1e300), std::min(0.999, t * t * s2 + (1 - s2) * t * t * t * t),
                  1e-12)
          << column << " " << t;
    }
  }
}

// Rows of uniform values from `sequences` sequences: rows 0 and 1 one and
// the same, row 2 the two-sided p-value of row 0's normal score, the rest
// independent.
std::vector<double> KnownRows(int rows, int sequences, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> values(static_cast<size_t>(rows) * sequences);
  for (int s = 0; s < sequences; ++s) {
    double* v = &values[static_cast<size_t>(s) * rows];
    for (int r = 0; r < rows; ++r) v[r] = uniform(gen);
    v[1] = v[0];
    v[2] = 2 * std::min(v[0], 1 - v[0]);
  }
  return values;
}

TEST(RowDependenceTest, RowsOfKnownDependenceAreFoundAndTheOthersShareLittle) {
  constexpr int rows = 40, sequences = 400;
  const std::vector<double> values = KnownRows(rows, sequences, 5);
  std::vector<int> all(rows);
  for (int r = 0; r < rows; ++r) all[r] = r;
  const RowDependence d = EstimateRowDependence(values.data(), rows, sequences, all, 3);
  ASSERT_TRUE(d.sound);
  EXPECT_EQ(d.sequences, sequences);
  for (int column = 0; column < 2; ++column) {
    bool same = false;
    for (const RowCorrelation::Pair& p : d.column[column].strong) {
      // Only pairs among the first three rows stand out.
      EXPECT_LT(p.b, 3) << p.a << " " << p.b;
      // One and the same row: 1, within the estimate's noise (a few
      // hundredths at 400 sequences).
      if (p.a == 0 && p.b == 1) {
        same = true;
        EXPECT_GT(p.rho, 0.85);
      }
    }
    EXPECT_TRUE(same) << column;
    EXPECT_LT(d.column[column].common, 0.01) << column;
  }
  // Rows that are not listed are not read; too few sequences measure nothing.
  const RowDependence some = EstimateRowDependence(values.data(), rows, sequences, {5, 9, 30}, 1);
  EXPECT_TRUE(some.column[0].strong.empty());
  EXPECT_FALSE(EstimateRowDependence(values.data(), rows, ROW_DEPENDENCE_MIN_SEQUENCES - 1, all, 1).sound);
}

// With independent rows the simulated law is the independent one: the KS
// distance and the AD statistic of uniform samples get the p-values of
// their own laws, within the simulation's error, also beyond the simulated
// tail, where the law follows the independent one's power.
TEST(RowDependenceTest, IndependentRowsGiveTheIndependentLaw) {
  constexpr int n = 200, samples = 20000;
  ThirdLevelLaw law;
  law.Simulate(RowCorrelation{}, n, samples, 3, 4);
  ASSERT_TRUE(law.Ready());
  const auto ks = [](double d) { return KsDistancePValue(n, d); };
  for (double d : {0.03, 0.06, 0.09, 0.12, 0.15}) {
    const double expected = ks(d), got = law.PValue(GOF_KS, d, ks);
    EXPECT_NEAR(got, expected, 4 * std::sqrt(expected * (1 - expected) / samples) + 2.0 / samples) << d;
    if (expected < 1e-3) {
      EXPECT_GT(got / expected, 0.5) << d;
      EXPECT_LT(got / expected, 2.0) << d;
    }
  }
  EXPECT_EQ(law.PValue(GOF_SW, std::nan(""), ks), PVALUE_FAIL);
}

// The simulation depends on its seed only, not on the threads that run it.
TEST(RowDependenceTest, TheLawIsTheSameWhateverTheThreads) {
  RowCorrelation correlation;
  correlation.common = 0.01;
  correlation.strong = {{0, 1, 0.8}, {1, 2, 0.5}, {4, 7, 0.3}};
  ThirdLevelLaw one, many;
  one.Simulate(correlation, 30, 3000, 9, 1);
  many.Simulate(correlation, 30, 3000, 9, 5);
  const auto none = [](double) { return 0.5; };
  for (int k = 0; k < GOF_STATISTICS; ++k)
    for (double v : {0.05, 0.1, 0.5, 1.0, 2.0})
      EXPECT_EQ(one.PValue(k, v, none), many.PValue(k, v, none)) << k << " " << v;
}

// Rows that depend on each other give a wider law: a KS distance that
// independent rows rarely reach is common for rows that share a strong
// common correlation.
TEST(RowDependenceTest, DependentRowsWidenTheLaw) {
  constexpr int n = 100;
  RowCorrelation correlation;
  correlation.common = 0.05;
  ThirdLevelLaw law;
  law.Simulate(correlation, n, 5000, 1, 2);
  const auto ks = [](double d) { return KsDistancePValue(n, d); };
  const double d = 0.2;  // independent rows: about 5e-4
  EXPECT_LT(ks(d), 1e-3);
  EXPECT_GT(law.PValue(GOF_KS, d, ks), 0.01);
}

}  // namespace
