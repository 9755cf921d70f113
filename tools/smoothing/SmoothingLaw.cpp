// The price and the null law of the smoothed chi-square (battery/RandomisedPValue.h)
// against Pearson's plain chi-square on the same counts. Counts are drawn from
// a multinomial (an alias table over 64-bit xoshiro256** words), so the
// statistic alone is simulated, not the sequences behind it.
//
//   smoothing_law power  SPEC N EPS REPS SEED THREADS
//       first-level power at 0.01 (and 0.001) of each law at the alternative,
//       and at each law's true level 0.01 and 0.001 (its critical values
//       from REPS null draws: a law whose null rejects more often than its
//       level is not credited with the excess)
//   smoothing_law second SPEC N EPS SEQUENCES REPS SEED THREADS
//       second level: the share of REPS runs of SEQUENCES p-values whose
//       Kolmogorov-Smirnov p-value (KsUniformPValue) is below 0.01 and 0.001
//   smoothing_law null   SPEC N REPS SEED THREADS
//       the null law of each law's p-values over REPS draws: KS, AD,
//       Pearson over round(sqrt(REPS)) equal bins, the largest atom, and
//       the share below 1e-2, 1e-3, 1e-4 against its expectation
//
// SPEC: uniform:K (K equally likely classes, the permutation test's t!
// orders) or autow:S (the Hamming distance of two S-bit blocks, classes
// merged as the windowed autocorrelation test merges them). The alternative
// multiplies class i's probability by 1 + EPS (-1)^i and renormalises: an
// alternating skew.
//
// A last argument laws=NAME,... chooses the laws compared (below, Law).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "battery/Distributions.h"
#include "battery/MergedChiSquare.h"
#include "battery/PValueTests.h"
#include "battery/RandomisedPValue.h"
#include "battery/Xoshiro256.h"

namespace {

// Walker's alias table over k outcomes.
class Alias {
 public:
  explicit Alias(const std::vector<double>& p) : k_(p.size()), cut_(k_), other_(k_) {
    std::vector<double> scaled(k_);
    std::vector<size_t> small, large;
    for (size_t i = 0; i < k_; ++i) {
      scaled[i] = p[i] * static_cast<double>(k_);
      (scaled[i] < 1 ? small : large).push_back(i);
    }
    while (!small.empty() && !large.empty()) {
      const size_t s = small.back(), l = large.back();
      small.pop_back();
      cut_[s] = scaled[s];
      other_[s] = l;
      scaled[l] -= 1 - scaled[s];
      if (scaled[l] < 1) {
        large.pop_back();
        small.push_back(l);
      }
    }
    for (size_t i : small) cut_[i] = 1, other_[i] = i;
    for (size_t i : large) cut_[i] = 1, other_[i] = i;
    threshold_.resize(k_);
    for (size_t i = 0; i < k_; ++i)
      threshold_[i] = cut_[i] >= 1 ? UINT32_MAX : static_cast<uint32_t>(cut_[i] * 4294967296.0);
  }
  size_t Draw(uint64_t r) const {
    const size_t i = static_cast<size_t>(((r >> 32) * k_) >> 32);
    return static_cast<uint32_t>(r) < threshold_[i] || threshold_[i] == UINT32_MAX ? i : other_[i];
  }

 private:
  size_t k_;
  std::vector<double> cut_;
  std::vector<size_t> other_;
  std::vector<uint32_t> threshold_;
};

// The cells of a SPEC, their null probabilities, and how cells merge into
// the classes of the statistic (-1: dropped).
struct Spec {
  bool uniform = true;
  int S = 0;
  std::vector<double> cells;  // null probabilities
  std::vector<int> classOf;   // cell -> class, -1 dropped
  std::vector<double> classQ;  // null probability of each class
};

Spec MakeSpec(const std::string& text, double N) {
  Spec spec;
  const size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  const int value = std::atoi(text.c_str() + colon + 1);
  if (kind == "uniform") {
    spec.cells.assign(static_cast<size_t>(value), 1.0 / value);
    for (int i = 0; i < value; ++i) spec.classOf.push_back(i);
    spec.classQ = spec.cells;
    return spec;
  }
  spec.uniform = false;
  spec.S = value;
  const int S = value;
  for (int h = 0; h <= S; ++h)
    spec.cells.push_back(std::exp(std::lgamma(S + 1.0) - std::lgamma(h + 1.0) - std::lgamma(S - h + 1.0) -
                                  S * std::log(2.0)));
  spec.classOf.assign(static_cast<size_t>(S) + 1, -1);
  // The windowed autocorrelation test's order: h = 0 .. S/2, then S down to
  // S/2 + 1, a class closing when its expected count reaches 5.
  std::vector<int> order;
  for (int h = 0; h <= S / 2; ++h) order.push_back(h);
  for (int h = S; h > S / 2; --h) order.push_back(h);
  std::vector<int> open;
  double q = 0;
  for (int h : order) {
    open.push_back(h);
    q += spec.cells[h];
    if (N * q >= 5) {
      for (int c : open) spec.classOf[c] = static_cast<int>(spec.classQ.size());
      spec.classQ.push_back(q);
      open.clear();
      q = 0;
    }
  }
  return spec;
}

// A law of the counts:
//   plain     Pearson's X against chi-square (k - 1)
//   smoothed  the battery's smoothed p-value as built
//             (SmoothedUniformChiSquarePValue for uniform:K,
//             SmoothedChiSquarePValue of the merged classes for autow:S)
//   sV        the shift with the least likely class's variance V in counts
//             (lambda = V / min q), against chi-square (k - 1); s0.5 is the
//             former smoothing
//   tailV     the same shift judged by SmoothedChiSquareLaw (the three
//             cumulants carried through it)
//   ruleF     the shift of SmoothingVariance times F, judged so (rule1 is
//             "smoothed"; rule0.25 halves its standard deviation)
//   edgeV     the shift V judged by the first-order Edgeworth tail around
//             chi-square (k - 1) instead
//   lattice   uniform:K only: X spread uniformly over its lattice cell, of
//             width 2 K / N (LatticeChiSquarePValue)
//   exact     X's exact multinomial law (ExactClassLaw, Pearson), randomised
//             within X's atom by the draw's uniform, as the battery's rows
//             of few draws over few classes (ExactLawBeforeSmoothing)
struct Law {
  std::string name;
  enum { Plain, Smoothed, Noise, Lattice, Tail, Edge, Rule, Exact } kind;
  double v = 0;
};

std::vector<Law> Laws(const std::string& list) {
  std::vector<Law> laws;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, end - start);
    if (name == "plain") laws.push_back({name, Law::Plain});
    else if (name == "smoothed") laws.push_back({name, Law::Smoothed});
    else if (name == "lattice") laws.push_back({name, Law::Lattice});
    else if (name == "exact") laws.push_back({name, Law::Exact});
    else if (name.compare(0, 4, "rule") == 0) laws.push_back({name, Law::Rule, std::atof(name.c_str() + 4)});
    else if (name.compare(0, 4, "edge") == 0) laws.push_back({name, Law::Edge, std::atof(name.c_str() + 4)});
    else if (name.compare(0, 4, "tail") == 0) laws.push_back({name, Law::Tail, std::atof(name.c_str() + 4)});
    else if (!name.empty() && name[0] == 's') laws.push_back({name, Law::Noise, std::atof(name.c_str() + 1)});
    start = end + 1;
  }
  return laws;
}

std::vector<Law> laws;

// X's mean, variance and third cumulant under the multinomial (set by main).
PearsonTailLaw xLaw;

// X's exact law (set by main when a law is "exact").
ExactClassLaw exactLaw;

// The p-value of the shifted statistic X' = |y + s P g|^2 / (1 + s^2),
// s^2 = lambda / N, from its three cumulants (those of X carried through
// the shift), blended with chi-square's where that is near 1.
double TailPValue(double y, int k, double s2) {
  const double f = k - 1, m1 = xLaw.Mean(), v = xLaw.Variance(), k3 = xLaw.ThirdCumulant();
  const double c = 1 + s2;
  const double K1 = (m1 + s2 * f) / c;
  const double K2 = (v + 4 * s2 * m1 + 2 * s2 * s2 * f) / (c * c);
  const double K3 = (k3 + 12 * s2 * v + 24 * s2 * s2 * m1 + 8 * s2 * s2 * s2 * f) / (c * c * c);
  const double pc = IncompleteGammaQ(f / 2, y / 2);
  const double b = K3 / (4 * K2), nu = K2 / (2 * b * b), a = K1 - b * nu;
  const double pt = IncompleteGammaQ(nu / 2, std::max(0.0, y - a) / (2 * b));
  return pc * pc + (1 - pc) * pt;
}

// The first-order Edgeworth tail of X' around chi-square (k - 1): its
// excess variance and third cumulant (those of X carried through the shift)
// times the chi-square density's derivatives.
double EdgePValue(double y, int k, double s2) {
  const double f = k - 1, v = xLaw.Variance(), k3 = xLaw.ThirdCumulant();
  const double c = 1 + s2;
  const double d2 = (v - 2 * f) / (c * c), d3 = (k3 - 8 * f + 12 * s2 * (v - 2 * f)) / (c * c * c);
  const double q = IncompleteGammaQ(f / 2, y / 2);
  const double a = f / 2 - 1;
  const double g = std::exp(a * std::log(y / 2) - y / 2 - std::lgamma(f / 2)) / 2;
  const double r = a / y - 0.5;
  const double g1 = g * r, g2 = g * (r * r - a / (y * y));
  return q - d2 / 2 * g1 + d3 / 6 * g2;
}

// The p-values of one draw's counts under each law.
void PValues(const Spec& spec, const std::vector<uint32_t>& cellCounts, double N, uint64_t hash, double* p) {
  const int k = static_cast<int>(spec.classQ.size());
  double observed[64], expected[64];
  double x = 0, least = 1;
  if (!spec.uniform) {
    std::fill(observed, observed + k, 0.0);
    for (size_t c = 0; c < cellCounts.size(); ++c)
      if (spec.classOf[c] >= 0) observed[spec.classOf[c]] += cellCounts[c];
    for (int i = 0; i < k; ++i) {
      expected[i] = N * spec.classQ[i];
      x += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
      least = std::min(least, spec.classQ[i]);
    }
  } else {
    const double e = N / k;
    for (int i = 0; i < k; ++i) x += (cellCounts[i] - e) * (cellCounts[i] - e) / e;
    least = 1.0 / k;
  }
  const uint64_t salt = 0x534D4F4F54480000ull;
  for (size_t l = 0; l < laws.size(); ++l) {
    double y = x;
    switch (laws[l].kind) {
      case Law::Plain: break;
      case Law::Smoothed:
        p[l] = spec.uniform ? SmoothedUniformChiSquarePValue(cellCounts.data(), k, hash, salt)
                            : SmoothedChiSquarePValue(observed, expected, k, N, hash, salt);
        continue;
      case Law::Noise:
        y = spec.uniform ? SmoothedUniformChiSquareWithNoise(cellCounts.data(), k, laws[l].v, hash, salt)
                         : SmoothedChiSquareWithNoise(observed, expected, k, N, laws[l].v / least, hash, salt);
        break;
      case Law::Tail: {
        const double s2 = laws[l].v / least / N;
        y = spec.uniform ? SmoothedUniformChiSquareWithNoise(cellCounts.data(), k, laws[l].v, hash, salt)
                         : SmoothedChiSquareWithNoise(observed, expected, k, N, laws[l].v / least, hash, salt);
        p[l] = TailPValue(y, k, s2);
        continue;
      }
      case Law::Rule: {
        const double s2 = laws[l].v * SmoothingVariance(k, N * least);
        y = spec.uniform ? SmoothedUniformChiSquareWithNoise(cellCounts.data(), k, s2, hash, salt)
                         : SmoothedChiSquareWithNoise(observed, expected, k, N, s2 / least, hash, salt);
        p[l] = TailPValue(y, k, s2 / least / N);
        continue;
      }
      case Law::Edge: {
        const double s2 = laws[l].v / least / N;
        y = spec.uniform ? SmoothedUniformChiSquareWithNoise(cellCounts.data(), k, laws[l].v, hash, salt)
                         : SmoothedChiSquareWithNoise(observed, expected, k, N, laws[l].v / least, hash, salt);
        p[l] = EdgePValue(y, k, s2);
        continue;
      }
      case Law::Lattice:
        p[l] = LatticeChiSquarePValue(k - 1, x, 2.0 * k / N, HashUniform(hash, salt));
        continue;
      case Law::Exact: {
        uint64_t O[64];
        for (int i = 0; i < k; ++i) O[i] = static_cast<uint64_t>(spec.uniform ? cellCounts[i] : observed[i]);
        p[l] = exactLaw.RandomisedPValue(exactLaw.Statistic(O), HashUniform(hash, salt));
        continue;
      }
    }
    p[l] = IncompleteGammaQ((k - 1) / 2.0, y / 2);
  }
}

std::vector<double> Skewed(const std::vector<double>& q, double eps) {
  std::vector<double> p(q.size());
  double sum = 0;
  for (size_t i = 0; i < q.size(); ++i) sum += p[i] = q[i] * (1 + ((i & 1) ? -eps : eps));
  for (double& v : p) v /= sum;
  return p;
}

// Draws `reps` count vectors on `threads` threads; f(thread, rep, p[LAWS]).
template <class F>
void Simulate(const Spec& spec, int N, double eps, long long reps, uint64_t seed, int threads, F&& f) {
  const Alias alias(Skewed(spec.cells, eps));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      Xoshiro256 rng(seed * 1000003 + static_cast<uint64_t>(t));
      std::vector<uint32_t> counts(spec.cells.size());
      double p[64];
      for (long long r = t; r < reps; r += threads) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (int i = 0; i < N; ++i) ++counts[alias.Draw(rng.Next())];
        PValues(spec, counts, N, rng.Next(), p);
        f(t, r, p);
      }
    });
  for (auto& th : pool) th.join();
}

void PrintSpec(const Spec& spec, int N) {
  double least = 1;
  for (double q : spec.classQ) least = std::min(least, q);
  std::printf("# %zu classes, N = %d, smallest expected count %.3f\n", spec.classQ.size(), N, N * least);
}

// A test at its own true level: each law's null p-values over `reps` draws
// (seed + 1) give the critical value c at which the null rejects `level`,
// the draws at c itself counted in the share gamma that brings the null's
// rejections to `level` exactly (a randomised test where the law has an
// atom at c, as plain chi-square has).
struct Critical {
  double c, gamma;
};
std::vector<Critical> NullCritical(const Spec& spec, int N, long long reps, uint64_t seed, int threads, double level) {
  std::vector<std::vector<double>> values(laws.size(), std::vector<double>(static_cast<size_t>(reps)));
  Simulate(spec, N, 0, reps, seed + 1, threads, [&](int, long long r, const double* p) {
    for (int l = 0; l < static_cast<int>(laws.size()); ++l) values[l][static_cast<size_t>(r)] = p[l];
  });
  std::vector<Critical> critical;
  for (std::vector<double>& v : values) {
    std::sort(v.begin(), v.end());
    const double wanted = level * static_cast<double>(reps);
    const double c = v[static_cast<size_t>(wanted)];
    const double below = static_cast<double>(std::lower_bound(v.begin(), v.end(), c) - v.begin());
    const double at = static_cast<double>(std::upper_bound(v.begin(), v.end(), c) - v.begin()) - below;
    critical.push_back({c, (wanted - below) / at});
  }
  return critical;
}

int Power(const Spec& spec, int N, double eps, long long reps, uint64_t seed, int threads) {
  const double levels[2] = {0.01, 0.001};
  std::vector<Critical> critical[2];
  for (int i = 0; i < 2; ++i) critical[i] = NullCritical(spec, N, reps, seed, threads, levels[i]);
  const int L = static_cast<int>(laws.size());
  std::vector<std::vector<double>> below(threads, std::vector<double>(4 * laws.size(), 0));
  Simulate(spec, N, eps, reps, seed, threads, [&](int t, long long, const double* p) {
    for (int l = 0; l < L; ++l) {
      below[t][4 * l] += p[l] < 0.01;
      below[t][4 * l + 1] += p[l] < 0.001;
      for (int i = 0; i < 2; ++i) {
        const Critical& c = critical[i][l];
        below[t][4 * l + 2 + i] += p[l] < c.c ? 1.0 : p[l] == c.c ? c.gamma : 0.0;
      }
    }
  });
  PrintSpec(spec, N);
  std::printf("# first level, eps %g, %lld draws: law, power at 0.01, at 0.001 (+- one sd); at its true level 0.01, "
              "0.001 (the critical values from %lld null draws)\n",
              eps, reps, reps);
  for (int l = 0; l < L; ++l) {
    double share[4] = {0, 0, 0, 0};
    for (int t = 0; t < threads; ++t)
      for (int j = 0; j < 4; ++j) share[j] += below[t][4 * l + j] / static_cast<double>(reps);
    std::printf("%-10s %.4f +- %.4f   %.4f +- %.4f   %.4f   %.4f\n", laws[l].name.c_str(), share[0],
                std::sqrt(share[0] * (1 - share[0]) / reps), share[1], std::sqrt(share[1] * (1 - share[1]) / reps),
                share[2], share[3]);
  }
  return 0;
}

int Second(const Spec& spec, int N, double eps, int sequences, long long reps, uint64_t seed, int threads) {
  std::vector<std::vector<double>> values(laws.size(), std::vector<double>(static_cast<size_t>(reps) * sequences));
  Simulate(spec, N, eps, reps * sequences, seed, threads, [&](int, long long r, const double* p) {
    for (int l = 0; l < static_cast<int>(laws.size()); ++l) values[l][static_cast<size_t>(r)] = p[l];
  });
  PrintSpec(spec, N);
  std::printf("# second level, eps %g, %lld runs of %d sequences: law, share of runs with KS p below 0.01, 0.001\n",
              eps, reps, sequences);
  for (int l = 0; l < static_cast<int>(laws.size()); ++l) {
    long long a = 0, b = 0;
    for (long long r = 0; r < reps; ++r) {
      double* v = values[l].data() + r * sequences;
      std::sort(v, v + sequences);
      const double ks = KsUniformPValue(v, sequences);
      a += ks < 0.01;
      b += ks < 0.001;
    }
    const double pa = static_cast<double>(a) / reps, pb = static_cast<double>(b) / reps;
    std::printf("%-10s %.3f +- %.3f   %.3f +- %.3f\n", laws[l].name.c_str(), pa, std::sqrt(pa * (1 - pa) / reps), pb,
                std::sqrt(pb * (1 - pb) / reps));
  }
  return 0;
}

int Null(const Spec& spec, int N, long long reps, uint64_t seed, int threads) {
  std::vector<std::vector<double>> values(laws.size(), std::vector<double>(static_cast<size_t>(reps)));
  Simulate(spec, N, 0, reps, seed, threads, [&](int, long long r, const double* p) {
    for (int l = 0; l < static_cast<int>(laws.size()); ++l) values[l][static_cast<size_t>(r)] = p[l];
  });
  PrintSpec(spec, N);
  std::printf("# null, %lld draws: law, KS, AD, Pearson (%d bins), largest atom %%, share below 1e-2, 1e-3, 1e-4 / "
              "expected (+- one sd)\n",
              reps, static_cast<int>(std::lround(std::sqrt(static_cast<double>(reps)))));
  for (int l = 0; l < static_cast<int>(laws.size()); ++l) {
    std::vector<double>& v = values[l];
    std::sort(v.begin(), v.end());
    const int n = static_cast<int>(v.size());
    const double ks = KsUniformPValue(v.data(), n), ad = AdUniformPValue(v.data(), n);
    const int bins = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
    std::vector<long long> count(bins, 0);
    for (double x : v) ++count[std::min(bins - 1, static_cast<int>(x * bins))];
    double chi2 = 0;
    const double e = static_cast<double>(n) / bins;
    for (long long c : count) chi2 += (c - e) * (c - e) / e;
    long long atom = 1, run = 1;
    for (int i = 1; i < n; ++i) {
      run = v[i] == v[i - 1] ? run + 1 : 1;
      atom = std::max(atom, run);
    }
    std::printf("%-10s %.3g  %.3g  %.3g  %.4f", laws[l].name.c_str(), ks, ad, IncompleteGammaQ((bins - 1) / 2.0, chi2 / 2),
                100.0 * atom / n);
    for (double level : {1e-2, 1e-3, 1e-4}) {
      const long long b = std::lower_bound(v.begin(), v.end(), level) - v.begin();
      std::printf("  %.3f +- %.3f", b / (level * n), 1 / std::sqrt(level * n));
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A last argument laws=NAME,NAME,... chooses the laws (default
  // plain,smoothed).
  laws = Laws("plain,smoothed");
  if (argc > 1 && std::strncmp(argv[argc - 1], "laws=", 5) == 0) laws = Laws(argv[--argc] + 5);
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "power" && argc == 8) || (mode == "second" && argc == 9) || (mode == "null" && argc == 7)) {
    const int N = std::atoi(argv[3]);
    const Spec spec = MakeSpec(argv[2], N);
    std::vector<double> classExpected;
    for (double q : spec.classQ) classExpected.push_back(N * q);
    xLaw.Build(classExpected, N);
    for (const Law& law : laws)
      if (law.kind == Law::Exact) {
        exactLaw = ExactClassLaw(N, classExpected, Divergence::Pearson, EXACT_CLASS_OUTCOMES);
        if (!exactLaw.Valid()) {
          std::fprintf(stderr, "the exact law has more than %g outcomes\n", EXACT_CLASS_OUTCOMES);
          return 1;
        }
        break;
      }
    if (mode == "null")
      return Null(spec, N, std::atoll(argv[4]), std::strtoull(argv[5], nullptr, 10), std::atoi(argv[6]));
    const double eps = std::atof(argv[4]);
    if (mode == "power")
      return Power(spec, N, eps, std::atoll(argv[5]), std::strtoull(argv[6], nullptr, 10), std::atoi(argv[7]));
    return Second(spec, N, eps, std::atoi(argv[5]), std::atoll(argv[6]), std::strtoull(argv[7], nullptr, 10),
                  std::atoi(argv[8]));
  }
  std::fprintf(stderr,
               "usage: smoothing_law power SPEC N EPS REPS SEED THREADS\n"
               "       smoothing_law second SPEC N EPS SEQUENCES REPS SEED THREADS\n"
               "       smoothing_law null SPEC N REPS SEED THREADS\n"
               "SPEC: uniform:K or autow:S; a last argument laws=plain,smoothed,s0.01,lattice,...\n");
  return 2;
}
