#pragma once
// The rows of a run all judge the same sequences, so their second-level
// p-values (each row's KS p-value and its AD p-value) are not independent:
// the third level (the KS and AD summary rows and the goodness-of-fit
// table), which judges those p-values as one sample, needs their null law
// under that dependence. This file estimates the dependence from the run's
// own first-level p-values and simulates the third level's statistics
// under it.
//
// Two rows' empirical processes are asymptotically jointly normal; their
// Legendre components z_j = sqrt(2j + 1) P_j(2u - 1) (j = 1 .. 6, each of
// mean 0 and variance 1 for a uniform u) correlate across the two rows as
// rho_jl, which the run's sequences estimate. The normal score of a row's
// KS (or AD) p-value is an even functional of its process, whose second-
// order part is (1/sqrt 2) z'Cz: the normal scores of two rows correlate by
// q = tr(C rho C rho') to second order, and by q + ((1 - s2) / s2^2) q^2
// once the higher orders are lumped into the fourth (s2 = tr(C^2), so that a
// row and itself correlate by 1). C and s2 are measured by
// tools/reference/gof_row_dependence.py, which also checks the rule on
// pairs of rows of known dependence.
//
// Each row's components are standardised by their own mean and spread over
// the run (0 and 1 under the null; a failing source moves them), so that
// rho_jl are sample correlations, and each pair's q is estimated without
// bias (what the noise adds, <C, W_a> <C, W_b> / (S - 1) with W each row's
// own sample correlations of its components, taken off); a pair whose q
// stands out of its noise keeps its own correlation, and the rest of the rows' summed q is shared by all pairs as
// one common correlation. The rows' normal scores are then a Gaussian
// copula with those correlations; the third level's statistics are
// simulated under it, and an observed statistic is judged by the share of
// simulated samples that fit at most as well.
#include <cstdint>
#include <functional>
#include <vector>

#include "battery/GofTables.h"

// Fewer sequences than this leave the rows' dependence unmeasured: the
// third level is not judged (" short").
constexpr int ROW_DEPENDENCE_MIN_SEQUENCES = 20;
// The estimate reads at most this many sequences (the first): enough for
// every pair's (its noise falls as 1 / S), at a cost in rows^2 x sequences.
constexpr int ROW_DEPENDENCE_SEQUENCES = 2000;

// The correlation of the normal scores of one column's p-values (the rows'
// KS p-values, or their AD p-values) between the rows judged (indices
// 0 .. n - 1 into the caller's list of rows).
struct RowCorrelation {
  struct Pair {
    int a, b;
    double rho;
  };
  double common = 0;         // shared by every pair
  std::vector<Pair> strong;  // pairs with a correlation of their own
};

struct RowDependence {
  bool sound = false;        // enough sequences to measure it
  int sequences = 0;         // the sequences the estimate read
  RowCorrelation column[2];  // 0: the KS p-values, 1: the AD p-values
};

// The dependence of the rows `rows` (indices into the run's rows, each with
// at least two valid p-values) from the run's first-level p-values: row r
// of sequence s at values[s * rowCount + r]; values of -1 and below are not
// p-values. It reads at most ROW_DEPENDENCE_SEQUENCES sequences (the
// first), and `threads` threads.
RowDependence EstimateRowDependence(const double* values, int rowCount, int sequences, const std::vector<int>& rows,
                                    int threads);

// The second-order coefficients (C, with its off-diagonal entries already
// divided by sqrt 2) of the normal score of a row's KS p-value (column 0)
// and AD p-value (column 1) on the Legendre components 1 .. 6, and s2.
constexpr int ROW_DEPENDENCE_COMPONENTS = 6;
extern const double ROW_DEPENDENCE_C[2][ROW_DEPENDENCE_COMPONENTS][ROW_DEPENDENCE_COMPONENTS];
// The pair rule: the correlation of two rows' normal scores from the sample
// correlations rho of their components (row-major,
// ROW_DEPENDENCE_COMPONENTS^2) over `sequences` sequences (their noise,
// 1 / (S - 1) in each square, taken off).
double PairCorrelation(int column, const double* rho, double sequences);

// The third level's statistics of one column: the seven goodness-of-fit
// statistics (GOF_KS .. GOF_AV), then the binomial threshold p-value of the
// summary row "Bino" (ThresholdBinomialP).
constexpr int THIRD_LEVEL_BINO = GOF_STATISTICS;
constexpr int THIRD_LEVEL_STATISTICS = GOF_STATISTICS + 1;

// The null law of the third level's statistics of the n p-values of one
// column, simulated under the rows' correlation (for n = 2, only KS, AD and
// Bino).
class ThirdLevelLaw {
 public:
  // Simulates `replicates` samples (seeded, so a run judges the same way
  // every time, whatever the number of threads).
  void Simulate(const RowCorrelation& correlation, int n, int replicates, uint64_t seed, int threads);
  bool Ready() const { return n_ >= 2 && !sorted_[0].empty(); }

  // The probability that the dependent rows fit the uniform law at most as
  // well as a sample whose statistic k (GOF_KS .. THIRD_LEVEL_BINO) is
  // `value`: the upper tail for KS, AD, SL, CM, SW and CC, the lower tail
  // for AV and Bino, so a small value is a poor fit. Beyond the simulated
  // samples' tail it follows the independent rows' probability there
  // (independent(v), the same tail with independent rows) as a power law,
  // matched on the last simulated samples. PVALUE_FAIL for a NaN value.
  double PValue(int k, double value, const std::function<double(double)>& independent) const;

 private:
  int n_ = 0;
  std::vector<double> sorted_[THIRD_LEVEL_STATISTICS];  // the simulated statistics, ascending
};
