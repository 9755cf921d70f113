// The exact block-count laws of battery/AmlsLawTable.cpp against the test's
// own tree on splitmix64 bits.
//
// Build (after the normal build, from the repository root, one line):
//   g++ -O2 -std=c++17 -I. tools/reference/amls_block_law_gof.cpp -o build/amls_block_law_gof
//     build/battery/libqv_battery.a build/platform/libqv_platform.a -ldl -lfftw3f_threads -lfftw3f -lz
//     -pthread -lwx_baseu-3.2
// Run: build/amls_block_law_gof L BLOCKS SEED (the committed
// tools/reference/amls_block_law_gof.txt: L = 1, 2, 4, 8, 16 with 2e7, 1e7,
// 5e6, 2.5e6 and 1.25e6 blocks, seed 1)
//
// Counts BLOCKS blocks of L kbit, each followed in the buffer by the next
// one (as in a sequence), and compares the counts with the exact law:
// Pearson's chi-square over the counts merged from both ends until each
// class expects at least 20 blocks, the largest distance between the two
// distribution functions with its Kolmogorov-Smirnov p-value, and the
// sample's mean, variance, skewness and excess kurtosis against the law's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "battery/AMLS.h"
#include "battery/Distributions.h"
#include "battery/RunState.h"

namespace {

uint64_t state;
uint64_t Next() {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: amls_block_law_gof L BLOCKS SEED\n");
    return 2;
  }
  const int L = std::atoi(argv[1]);
  const uint64_t total = std::strtoull(argv[2], nullptr, 10);
  state = std::strtoull(argv[3], nullptr, 10);
  AmlsCountLaw law;
  if (!AmlsCountLawOf(L, law)) return 2;
  const uint64_t B = uint64_t(L) * 1024;
  const uint64_t perBuffer = std::max<uint64_t>(8, (uint64_t(1) << 22) / B);
  std::vector<uint32_t> words((perBuffer + 1) * B / 32 + 2);
  seqBits = words.data();
  seqLen = static_cast<uint32_t>((perBuffer + 1) * B);
  AmlsTree tree;
  tree.EnsureNodes(B);
  tree.blockBits = static_cast<int>(B);
  std::map<int64_t, uint64_t> seen;
  for (uint64_t done = 0; done < total;) {
    for (size_t i = 0; i < words.size(); i += 2) {
      const uint64_t v = Next();
      words[i] = static_cast<uint32_t>(v);
      words[i + 1] = static_cast<uint32_t>(v >> 32);
    }
    for (uint64_t i = 0; i < perBuffer && done < total; ++i, ++done) ++seen[tree.CountBlock(i)];
  }
  const double n = static_cast<double>(total);
  // Classes merged from both ends towards the mode until each expects 20.
  const size_t size = law.p.size();
  std::vector<double> observed(size, 0.0);
  uint64_t outside = 0;
  for (const auto& [c, k] : seen) {
    if (c < law.first || c >= law.first + static_cast<int64_t>(size)) outside += k;
    else observed[c - law.first] = static_cast<double>(k);
  }
  double chi2 = 0;
  int classes = 0;
  size_t lo = 0, hi = size;
  const size_t mode = std::max_element(law.p.begin(), law.p.end()) - law.p.begin();
  auto close = [&](double o, double e) {
    chi2 += (o - e) * (o - e) / e;
    ++classes;
  };
  double o = 0, e = 0;
  while (lo < mode) {
    o += observed[lo], e += n * law.p[lo++];
    if (e >= 20) close(o, e), o = e = 0;
  }
  double o2 = 0, e2 = 0;
  while (hi > mode + 1) {
    o2 += observed[--hi], e2 += n * law.p[hi];
    if (e2 >= 20) close(o2, e2), o2 = e2 = 0;
  }
  close(o + o2 + observed[mode], e + e2 + n * law.p[mode]);
  double D = 0, cdf = 0, ecdf = 0, mean = 0;
  for (size_t i = 0; i < size; ++i) {
    cdf += law.p[i];
    ecdf += observed[i] / n;
    D = std::max(D, std::fabs(cdf - ecdf));
    mean += law.p[i] * static_cast<double>(law.first + static_cast<int64_t>(i));
  }
  double m2 = 0, m3 = 0, m4 = 0, s1 = 0;
  for (size_t i = 0; i < size; ++i) s1 += observed[i] * static_cast<double>(law.first + static_cast<int64_t>(i));
  const double sampleMean = s1 / n;
  double v2 = 0, v3 = 0, v4 = 0;
  for (size_t i = 0; i < size; ++i) {
    const double d = static_cast<double>(law.first + static_cast<int64_t>(i)) - mean;
    m2 += law.p[i] * d * d, m3 += law.p[i] * d * d * d, m4 += law.p[i] * d * d * d * d;
    const double s = static_cast<double>(law.first + static_cast<int64_t>(i)) - sampleMean;
    v2 += observed[i] * s * s, v3 += observed[i] * s * s * s, v4 += observed[i] * s * s * s * s;
  }
  v2 /= n, v3 /= n, v4 /= n;
  const double lambda = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * D;
  double ks = 0;
  for (int j = 1; j < 100; ++j) ks += 2 * ((j & 1) ? 1 : -1) * std::exp(-2 * lambda * lambda * j * j);
  std::printf("# amls_block_law_gof %s %s %s\n", argv[1], argv[2], argv[3]);
  std::printf("L %d blocks %llu outside the table %llu: chi-square %.1f on %d classes, p %.3g; "
              "distance %.2e, KS p %.3g (conservative for a lattice law)\n",
              L, static_cast<unsigned long long>(total), static_cast<unsigned long long>(outside), chi2, classes,
              IncompleteGammaQ((classes - 1) / 2.0, chi2 / 2), D, std::min(1.0, std::max(0.0, ks)));
  std::printf("  mean %.4f (law %.4f, se %.4f)  variance %.3f (law %.3f)  skewness %.4f (law %.4f)  "
              "excess kurtosis %.4f (law %.4f)\n",
              sampleMean, mean, std::sqrt(m2 / n), v2, m2, v3 / std::pow(v2, 1.5), m3 / std::pow(m2, 1.5),
              v4 / (v2 * v2) - 3, m4 / (m2 * m2) - 3);
  return 0;
}
