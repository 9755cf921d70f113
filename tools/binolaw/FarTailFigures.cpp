// The p-values the Bino, Pearson and AD columns report, for
// tools/binolaw/far_tail_figures.py, which sets them beside the exact laws
// of tools/reference (far_tail_multinomial.py, ad_far_tail.py). Reads one
// request a line from stdin and prints one line for each:
//   bino N c_0 ... c_15     ThresholdBinomialFromCells(N, cells)
//   pearson m n o_1 ... o_m EqualBinsPearsonP(counts, m, n)
//   ad n z                  AdUpperTail(n, z)
//   admc n reps seed        the share of AdUniformPValue of n uniform values
//                           (std::mt19937_64) in [1 - w, 1] and in [0, w],
//                           over w, for w = 1e-1 .. 1e-4
// Only entry points that the program had before the far tail was mended, so
// that the same source builds against an older tree for before/after.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "battery/AdLaw.h"
#include "battery/BinoLaw.h"
#include "battery/PValueTests.h"

namespace {

void AdMonteCarlo(int n, long reps, unsigned long seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> v(n);
  const double w[] = {1e-1, 1e-2, 3e-3, 1e-3, 3e-4, 1e-4};
  long high[6] = {}, low[6] = {};
  for (long r = 0; r < reps; ++r) {
    for (double& x : v) x = uniform(rng);
    std::sort(v.begin(), v.end());
    const double p = AdUniformPValue(v.data(), n);
    for (int k = 0; k < 6; ++k) {
      high[k] += p >= 1 - w[k];
      low[k] += p <= w[k];
    }
  }
  for (int k = 0; k < 6; ++k)
    std::printf("admc n %d reps %ld seed %lu w %g high %.4f +- %.4f low %.4f +- %.4f\n", n, reps, seed, w[k],
                high[k] / (reps * w[k]), std::sqrt(static_cast<double>(high[k])) / (reps * w[k]),
                low[k] / (reps * w[k]), std::sqrt(static_cast<double>(low[k])) / (reps * w[k]));
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "bino") {
      int N, cells[16];
      in >> N;
      for (int& c : cells) in >> c;
      std::printf("%.17g\n", ThresholdBinomialFromCells(N, cells));
    } else if (kind == "pearson") {
      int m, n;
      in >> m >> n;
      std::vector<int> counts(m);
      for (int& c : counts) in >> c;
      std::printf("%.17g\n", EqualBinsPearsonP(counts.data(), m, n));
    } else if (kind == "ad") {
      int n;
      double z;
      in >> n >> z;
      std::printf("%.17g\n", AdUpperTail(n, z));
    } else if (kind == "admc") {
      int n;
      long reps;
      unsigned long seed;
      in >> n >> reps >> seed;
      AdMonteCarlo(n, reps, seed);
    }
    std::fflush(stdout);
  }
}
