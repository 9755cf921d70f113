#include "battery/BinoLaw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "battery/Distributions.h"
#include "battery/PValueTests.h"
#include "battery/RandomisedPValue.h"
#include "battery/RunState.h"

namespace {

// The smallest probability the dynamic programme keeps; what it drops is
// counted beyond the table (every tail errs high by what was dropped).
constexpr double PRUNE = 1e-30;
// The table reaches a statistic whose tail is below this: the p-values down
// to it are the law's own, those past it the bound of Beyond.
constexpr double TABLE_END_TAIL = 1e-18;

// The dynamic programme's two tables and a row's suffix sums, kept per thread.
thread_local std::vector<double> scratchF, scratchG, scratchSuffix;

// P(X >= k) (dir = +1) or P(X <= k) (dir = -1) for X binomial (n, q): beyond
// the mode, summed term by term from k outward (the terms fall), to full
// relative precision; on the mode's side, 1 minus the other tail.
double BinomialOutward(int n, double q, int k, int dir) {
  if (dir > 0 && k <= 0) return 1;
  if (dir < 0 && k >= n) return 1;
  if (k < 0 || k > n) return 0;
  const double mode = (n + 1) * q;
  if (dir > 0 ? k <= mode : k >= mode) return std::max(0.0, 1 - BinomialOutward(n, q, k - dir, -dir));
  double term = BinomialPmf(static_cast<uint64_t>(n), q, k), sum = 0;
  const double ratio = q / (1 - q);
  for (int o = k; o >= 0 && o <= n && term > 0; o += dir) {
    sum += term;
    if (term < sum * 1e-17) break;
    term *= dir > 0 ? (n - o) / (o + 1.0) * ratio : o / ((n - o + 1.0) * ratio);
  }
  return sum;
}

}  // namespace

long MultinomialPearsonLaw::RoundedTerm(int o, double e) {
  const double d = o - e;
  return static_cast<long>(std::floor(d * d * LATTICE / e + 0.5));
}

void MultinomialPearsonLaw::Build(const std::vector<double>& probabilities, int draws, double exactBelow) {
  const int K = static_cast<int>(probabilities.size());
  const int N = draws;
  draws_ = N;
  probabilities_ = probabilities;
  expected_.resize(K);
  small_.assign(K, 0);
  int smallCount = 0;
  for (int i = 0; i < K; ++i) {
    expected_[i] = N * probabilities[i];
    if (expected_[i] < exactBelow) {
      small_[i] = 1;
      ++smallCount;
    }
  }
  // No class small (Bino from N = 2,500 to 4,999 and from 25,000 on):
  // the classes expecting fewer than PLAIN_EXACT_BELOW and than
  // twice the least expectation (Bino's two extreme classes, up to N =
  // 199,999) are summed exactly all the same. Their Poisson-like excursions
  // carry the far tail: as chi-square the law is about 1.1 times too light
  // at 1e-4 and 2 times at 1e-8 for N = 25,000.
  if (smallCount == 0 && K >= 3 && exactBelow > 0) {
    const double fewest = *std::min_element(expected_.begin(), expected_.end());
    for (int i = 0; i < K; ++i)
      if (expected_[i] < std::min(PLAIN_EXACT_BELOW, 2 * fewest)) {
        small_[i] = 1;
        ++smallCount;
      }
  }
  plain_ = K < 2 || smallCount == 0;
  lattice_ = false;
  if (plain_) return;
  if (K - smallCount < 2) {
    std::fill(small_.begin(), small_.end(), 1);
    lattice_ = true;
  }
  // The table's end: where the tail has fallen below TABLE_END_TAIL. The
  // smallest classes' Poisson-like tails carry the far tail well beyond the
  // chi-square law's: for Bino's 10 to 16 classes 1e-18 lies at 30.3 +
  // 5.0 K + 198 / sqrt(e_min) to within -8 % and +4 % (e_min, the least
  // expected count: 123 at 16 classes and e_min 200, 201 at e_min 5), and
  // rises by about 2 a class beyond 16 (the Pearson column's 17 to 25 equal
  // bins: 150 to 159); the table goes 4 % beyond it, and one that ends
  // short is built again further out.
  const double least = *std::min_element(expected_.begin(), expected_.end());
  const double classes = std::min(K, 16) + 0.4 * std::max(0, K - 16);
  double tMax = 1.04 * (30.3 + 5.0 * classes + 198.0 / std::sqrt(least)) + 3.0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    Tabulate(tMax);
    if (endTail_ <= TABLE_END_TAIL) break;
    // Further out by the tail's fall over the table's last 20 units (its
    // logarithm falls ever more slowly, so with a margin).
    const double back = TailAt(tMax - 20.0);
    const double perUnit = back > endTail_ ? std::log(back / endTail_) / 20.0 : 0.0;
    tMax += perUnit > 0 ? 1.5 * std::log(endTail_ / TABLE_END_TAIL) / perUnit + 5.0 : 0.5 * tMax;
  }
}

void MultinomialPearsonLaw::Tabulate(double tMax) {
  const int K = Classes();
  const int N = draws_;
  int smallCount = 0;
  for (char s : small_) smallCount += s;
  const int J = static_cast<int>(std::ceil(tMax * LATTICE));
  top_ = J;
  const int width = J + 1;
  double smallExpected = 0, smallProbability = 0;
  for (int i = 0; i < K; ++i)
    if (small_[i]) {
      smallExpected += expected_[i];
      smallProbability += probabilities_[i];
    }
  // A small-class total D away from its expectation has terms summing to at
  // least D^2 / smallExpected: beyond this count every path leaves the table.
  const int cMax =
      lattice_ ? N : std::min(N, static_cast<int>(smallExpected + std::sqrt((tMax + 1) * smallExpected) + 2 * K + 3));

  // f[c][y]: the probability that the small classes so far hold c values with
  // rounded terms summing to y; lo/hi bound each row's nonzero y. The
  // thread's two scratch tables are all zero between builds. beyond: the
  // probability of the paths that have left the table (their statistic
  // passes tMax, or they were pruned), summed as they leave, so that the
  // far tail keeps its relative precision (1 - the table's sum would not).
  const size_t size = static_cast<size_t>(cMax + 1) * width;
  if (scratchF.size() < size) {
    scratchF.resize(size, 0.0);
    scratchG.resize(size, 0.0);
  }
  scratchSuffix.resize(width + 1);
  double* f = scratchF.data();
  double* g = scratchG.data();
  double* suffix = scratchSuffix.data();
  std::vector<int> lo(cMax + 1, width), hi(cMax + 1, -1), nlo(cMax + 1), nhi(cMax + 1);
  f[0] = 1;
  lo[0] = hi[0] = 0;
  double beyond = 0;
  std::vector<double> pmf;
  double remaining = 1;  // the probability of the classes not yet visited
  int visited = 0;
  for (int i = 0; i < K; ++i) {
    if (!small_[i]) continue;
    ++visited;
    const double e = expected_[i];
    const double q = (lattice_ && visited == smallCount) ? 1.0 : std::min(1.0, probabilities_[i] / remaining);
    remaining -= probabilities_[i];
    const double reach = std::sqrt((tMax + 1) * e);
    std::fill(nlo.begin(), nlo.end(), width);
    std::fill(nhi.begin(), nhi.end(), -1);
    for (int c = 0; c <= cMax; ++c) {
      if (hi[c] < lo[c]) continue;
      const int n = N - c;
      double* from = &f[static_cast<size_t>(c) * width];
      double rowMax = 0;
      suffix[hi[c] + 1] = 0;
      for (int y = hi[c]; y >= lo[c]; --y) {
        suffix[y] = suffix[y + 1] + from[y];
        rowMax = std::max(rowMax, from[y]);
      }
      const double rowSum = suffix[lo[c]];
      const int oLo = std::max(0, static_cast<int>(std::ceil(e - reach)));
      const int oHi = std::min({n, cMax - c, static_cast<int>(std::floor(e + reach))});
      if (oHi < oLo) {
        beyond += rowSum;
        std::fill(from + lo[c], from + hi[c] + 1, 0.0);
        continue;
      }
      pmf.assign(oHi - oLo + 1, 0.0);
      if (q >= 1.0) {
        if (oHi == n)
          pmf[n - oLo] = 1;
        else
          beyond += rowSum;
      } else {
        // From the mode both ways, so that no start underflows; the counts
        // outside [oLo, oHi] (their terms pass tMax, or the small classes'
        // total passes cMax) leave the table.
        const int mode = std::clamp(static_cast<int>(std::floor((n + 1) * q)), oLo, oHi);
        const double ratio = q / (1 - q);
        pmf[mode - oLo] = BinomialPmf(static_cast<uint64_t>(n), q, mode);
        for (int o = mode; o < oHi; ++o) pmf[o + 1 - oLo] = pmf[o - oLo] * (n - o) / (o + 1.0) * ratio;
        for (int o = mode; o > oLo; --o) pmf[o - 1 - oLo] = pmf[o - oLo] * o / ((n - o + 1.0) * ratio);
        double outside = 0;
        if (oLo > 0) outside += BinomialOutward(n, q, oLo - 1, -1);
        if (oHi < n) outside += BinomialOutward(n, q, oHi + 1, +1);
        beyond += rowSum * outside;
      }
      for (int o = oLo; o <= oHi; ++o) {
        const double w = pmf[o - oLo];
        if (w == 0) continue;
        if (w * rowMax < PRUNE) {
          beyond += w * rowSum;
          continue;
        }
        const long r = RoundedTerm(o, e);
        if (r > J || lo[c] + r > J) {
          beyond += w * rowSum;
          continue;
        }
        const int shift = static_cast<int>(r);
        const int yEnd = std::min(hi[c], J - shift);
        beyond += w * suffix[yEnd + 1];
        double* __restrict to = &g[static_cast<size_t>(c + o) * width + shift];
        const double* __restrict in = from;
        for (int y = lo[c]; y <= yEnd; ++y) to[y] += in[y] * w;
        nlo[c + o] = std::min(nlo[c + o], lo[c] + shift);
        nhi[c + o] = std::max(nhi[c + o], yEnd + shift);
      }
      std::fill(from + lo[c], from + hi[c] + 1, 0.0);
    }
    // Entries below PRUNE at a row's ends are dropped (counted beyond).
    for (int c = 0; c <= cMax; ++c) {
      double* row = &g[static_cast<size_t>(c) * width];
      while (nlo[c] <= nhi[c] && row[nlo[c]] < PRUNE) {
        beyond += row[nlo[c]];
        row[nlo[c]++] = 0;
      }
      while (nhi[c] >= nlo[c] && row[nhi[c]] < PRUNE) {
        beyond += row[nhi[c]];
        row[nhi[c]--] = 0;
      }
    }
    std::swap(f, g);
    lo.swap(nlo);
    hi.swap(nhi);
  }

  if (lattice_) {
    atoms_.assign(width, 0.0);
    if (hi[N] >= lo[N])
      for (int y = lo[N]; y <= hi[N]; ++y) atoms_[y] = f[static_cast<size_t>(N) * width + y];
    for (int c = 0; c <= cMax; ++c)
      if (hi[c] >= lo[c]) std::fill(&f[static_cast<size_t>(c) * width] + lo[c], &f[static_cast<size_t>(c) * width] + hi[c] + 1, 0.0);
    tail_.assign(width + 1, 0.0);
    tail_[width] = beyond;
    for (int y = J; y >= 0; --y) tail_[y] = tail_[y + 1] + atoms_[y];
    endTail_ = tail_[width];
    endAt_ = static_cast<double>(J + 1) / LATTICE;
    return;
  }

  // The large classes: D^2 / (N P_L), split between two lattice points,
  // then chi-square with (large classes - 1) degrees of freedom.
  const double largeExpected = N * (1 - smallProbability);
  std::vector<double> h(width, 0.0);
  for (int c = 0; c <= cMax; ++c) {
    if (hi[c] < lo[c]) continue;
    const double d = c - smallExpected;
    const double s = d * d / largeExpected * LATTICE;
    const int sf = static_cast<int>(std::floor(s));
    const double fr = s - sf;
    double* row = &f[static_cast<size_t>(c) * width];
    for (int y = lo[c]; y <= hi[c]; ++y) {
      if (y + sf <= J)
        h[y + sf] += row[y] * (1 - fr);
      else
        beyond += row[y] * (1 - fr);
      if (y + sf + 1 <= J)
        h[y + sf + 1] += row[y] * fr;
      else
        beyond += row[y] * fr;
    }
    std::fill(row + lo[c], row + hi[c] + 1, 0.0);
  }
  const int kL = K - smallCount - 1;
  std::vector<double> Q(width);
  for (int j = 0; j < width; ++j) Q[j] = std::max(0.0, IncompleteGammaQ(kL / 2.0, j / (2.0 * LATTICE)));
  // G_j = P(T >= j / LATTICE) = beyond + sum_y h[y] Q(j - y), Q = 1 from y >= j.
  std::vector<double> above(width + 1, 0.0);
  for (int y = J; y >= 0; --y) above[y] = above[y + 1] + h[y];
  logTail_.resize(width);
  for (int j = 0; j < width; ++j) {
    double s = beyond + above[j];
    for (int y = 0; y < j; ++y) s += h[y] * Q[j - y];
    logTail_[j] = std::log(std::max(s, 1e-300));
  }
  endTail_ = std::exp(logTail_[J]);
  endAt_ = static_cast<double>(J) / LATTICE;
}

double MultinomialPearsonLaw::Statistic(const int* counts) const {
  double t = 0;
  long y = 0;
  for (int i = 0; i < Classes(); ++i) {
    if (!plain_ && small_[i]) {
      y += RoundedTerm(counts[i], expected_[i]);
    } else {
      const double d = counts[i] - expected_[i];
      t += d * d / expected_[i];
    }
  }
  return t + static_cast<double>(y) / LATTICE;
}

double MultinomialPearsonLaw::TailAt(double t) const {
  const int j = std::clamp(static_cast<int>(t * LATTICE), 0, top_);
  return lattice_ ? tail_[j] : std::exp(logTail_[j]);
}

double MultinomialPearsonLaw::Beyond() const {
  // Past the table, whose end's tail is below 1e-18, the law is not summed:
  // the p-value is the tail at the table's end, an upper bound (the value
  // errs high, conservative, and never falls below any lower bound).
  return endTail_;
}

double MultinomialPearsonLaw::PValue(const int* counts, double u) const {
  const int K = Classes();
  if (K < 2) return PVALUE_SHORT;
  if (plain_) return IncompleteGammaQ((K - 1) / 2.0, Statistic(counts) / 2);
  if (lattice_) {
    long y = 0;
    for (int i = 0; i < K; ++i) y += RoundedTerm(counts[i], expected_[i]);
    if (y > top_) return Beyond();
    return RandomisedPValue(tail_[y + 1], tail_[y], u);
  }
  const double pos = Statistic(counts) * LATTICE;
  if (pos >= top_) return Beyond();
  const int j = static_cast<int>(pos);
  const double fr = pos - j;
  return std::min(1.0, std::exp(logTail_[j] + fr * (logTail_[j + 1] - logTail_[j])));
}

namespace {

struct CachedLaw {
  int tag = -1, draws = -1;
  double exactBelow = -1;
  MultinomialPearsonLaw law;
  std::vector<int> classOf;  // Bino: cell -> class
};

// The last few laws built on this thread: the rows of a run share N (and the
// Pearson column's m), so each is built once.
constexpr int CACHE_SIZE = 32;
thread_local CachedLaw cache[CACHE_SIZE];
thread_local int cacheNext = 0;

template <typename Make>
const CachedLaw& Cached(int tag, int draws, double exactBelow, Make make) {
  for (const CachedLaw& c : cache)
    if (c.tag == tag && c.draws == draws && c.exactBelow == exactBelow) return c;
  CachedLaw& c = cache[cacheNext];
  cacheNext = (cacheNext + 1) % CACHE_SIZE;
  c.tag = -1;
  make(c);
  c.tag = tag;
  c.draws = draws;
  c.exactBelow = exactBelow;
  return c;
}

uint64_t CountsHash(const int* counts, int k) {
  return SequenceHash(reinterpret_cast<const uint32_t*>(counts), 32ull * static_cast<uint64_t>(k));
}

constexpr uint64_t BINO_SALT = 0xB1A0, PEARSON_SALT = 0x9EA2;

// The Pearson column where its bins expect 25 values or more: the order-1/n
// law down to FAR_TAIL_FROM, the saddlepoint from FAR_TAIL_ONLY on, and
// between them a blend of the two.
constexpr double FAR_TAIL_FROM = 1e-4, FAR_TAIL_ONLY = 1e-6;

}  // namespace

double ThresholdBinomialFromCells(int N, const int* cells, double exactBelow) {
  if (N < 2) return PVALUE_FAIL;
  const CachedLaw& c = Cached(0, N, exactBelow, [&](CachedLaw& entry) {
    // The cells merge in order until the expected count reaches 5 (the
    // margin lets a class whose expectation is 5 in exact arithmetic close
    // despite the rounding of N (width)); a remainder joins the last class.
    std::vector<double> expected;
    entry.classOf.assign(BINOMIAL_THRESHOLD_COUNT + 1, 0);
    double open = 0, lower = 0;
    for (int cell = 0; cell <= BINOMIAL_THRESHOLD_COUNT; ++cell) {
      const double t = cell < BINOMIAL_THRESHOLD_COUNT ? BINOMIAL_THRESHOLDS[cell] : 1.0;
      open += N * (t - lower);
      lower = t;
      entry.classOf[cell] = static_cast<int>(expected.size());
      if (open >= 5.0 - 1e-9) {
        expected.push_back(open);
        open = 0;
      }
    }
    if (!expected.empty()) {
      expected.back() += open;
      for (int& k : entry.classOf) k = std::min(k, static_cast<int>(expected.size()) - 1);
    }
    std::vector<double> probabilities;
    for (double e : expected) probabilities.push_back(e / N);
    entry.law.Build(probabilities, N, exactBelow);
  });
  const int K = c.law.Classes();
  if (K < 2) return PVALUE_SHORT;
  int counts[BINOMIAL_THRESHOLD_COUNT + 1] = {};
  for (int cell = 0; cell <= BINOMIAL_THRESHOLD_COUNT; ++cell) counts[c.classOf[cell]] += cells[cell];
  const double u = c.law.Lattice() ? HashUniform(CountsHash(counts, K), BINO_SALT) : 0.5;
  return c.law.PValue(counts, u);
}

double EqualBinsTail(int m, int n, double x) {
  const int k = m - 1;
  const double q = IncompleteGammaQ(k / 2.0, x / 2);
  if (q < 0 || x <= 0) return q;
  // d = (x/2)^(k/2) e^(-x/2) / Gamma(k/2 + 1) = Q_{k+2}(x) - Q_k(x).
  const double a = k / 2.0, v = x / 2;
  const double d = std::exp(a * std::log(v) - v - LogGamma(a + 1));
  const double poly = (m + 1) - (2.0 * m - 1) * v / (a + 1) + (m - 2.0) * v * v / ((a + 1) * (a + 2));
  return std::clamp(q + k * d * poly / (12.0 * n), 0.0, 1.0);
}

namespace {

// The far tail of Pearson's statistic over m equal bins that expect e values
// each and hold n in all, X = sum (O - e)^2 / e: the counts are independent
// Poisson counts conditioned on their total. A bin's term has a tail far
// heavier than a chi-square's (the bin's Poisson excursion), so the terms
// have no saddlepoint of their own; instead
//   P(X >= x) = P(X >= x, every term <= B) + P(X >= x, some term > B),
// B = x / 2: the first by Skovgaard's saddlepoint approximation of the
// conditional law (the terms cut at B, the total fixed), the second summed
// over the count o of the bin past B (binomial), times the tail of the other
// bins at x minus its term by the same approximation (two bins past x / 2
// at once are counted twice: under 1 % of the tail where it matters).
// Against the exact law (tools/reference/far_tail_multinomial.py): within
// 1 % to 5 % from 1e-3 to 1e-19 at 25, 32, 50 and 100 bins expecting 26 to
// 100 values, mostly high (conservative).
class BinsSaddlepoint {
 public:
  // One bin's window: its counts whose term is at most B (lo to hi), its
  // count Poisson of mean mu (a change of mu is a tilt of the count: the
  // same window serves any number of bins and any total). So that the law
  // moves continuously with B, the counts next to the window, lo - 1 and
  // hi + 1 (terms above B), count in it in part (below, above: how far B
  // has gone from the inner count's term towards theirs) and for the rest
  // among the counts past B: this weighs two exact splits of the law.
  struct Cut {
    int lo, hi;
    double below, above;
  };
  static Cut CutAt(double e, int total, double B) {
    const double reach = std::sqrt(e * B);
    Cut c;
    c.lo = std::max(0, static_cast<int>(std::ceil(e - reach)));
    c.hi = std::min(total, static_cast<int>(std::floor(e + reach)));
    auto term = [e](int o) { return (o - e) * (o - e) / e; };
    auto part = [&](int inside, int outside) {
      const double a = term(inside), b = term(outside);
      return b > a ? std::clamp((B - a) / (b - a), 0.0, 1.0) : 0.0;
    };
    c.below = c.lo > 0 && c.lo <= c.hi ? part(c.lo, c.lo - 1) : 0.0;
    c.above = c.hi < total && c.lo <= c.hi ? part(c.hi, c.hi + 1) : 0.0;
    return c;
  }

  BinsSaddlepoint(double e, double mu, int total, double B) : e_(e), mu_(mu) {
    const Cut cut = CutAt(e, total, B);
    for (int o = cut.lo - 1; o <= cut.hi + 1; ++o) {
      const double part = o < cut.lo ? cut.below : o > cut.hi ? cut.above : 1.0;
      if (o < 0 || o > total || !(part > 0)) continue;
      lp_.push_back(o * std::log(mu) - mu - LogGamma(o + 1.0) + std::log(part));
      tau_.push_back((o - e) * (o - e) / e);
      d_.push_back(o - mu);
      top_ = std::max(top_, tau_.back());
      least_ = std::min(least_, tau_.back());
    }
  }

  // P(the terms of `bins` bins sum to y or more | every term <= B, the bins
  // hold `count` values). Where the approximation has no saddlepoint (y
  // beyond what the cut terms reach, or at or below their least): 0 above
  // the mean, 1 below it.
  // state: (theta, phi) to start from unless NaN, set to the solution (a
  // warm start for the next of a run of nearby tails); nullptr: from the
  // mean.
  double Tail(int bins, int count, double y, double* start = nullptr) const {
    if (lp_.empty() || y >= bins * top_) return 0.0;
    // The least the terms can sum to with the bins holding `count`: by
    // Cauchy-Schwarz, (count - bins e)^2 / (bins e).
    const double off = count - bins * e_;
    if (y <= std::max(bins * least_, off * off / (bins * e_))) return 1.0;
    const double target = (count - bins * mu_) / bins;  // each bin's mean d
    // The joint saddlepoint (K_theta = y, K_phi = bins target) solved
    // nested: phi(theta) with K_phi on target (K_phi rises with phi), then
    // theta with K_theta(theta, phi(theta)) = y, which rises with theta
    // (its slope is det K'' / K_phi,phi). Both by Newton's method kept
    // within a bracket.
    const bool warm = start && !std::isnan(start[0]);
    double phi = warm ? start[1] : 0;
    auto solvePhi = [&](double theta) {
      Cgf c = At(theta, phi);
      double lo = -1e300, hi = 1e300;
      for (int it = 0; it < 100 && std::fabs(c.md - target) > 1e-10 * (1 + std::sqrt(c.vdd)); ++it) {
        (c.md > target ? hi : lo) = phi;
        double next = phi - (c.md - target) / c.vdd;
        if (!(next > lo && next < hi)) {
          if (lo > -1e300 && hi < 1e300)
            next = 0.5 * (lo + hi);
          else
            next = c.md > target ? phi - 1 - std::fabs(phi) : phi + 1 + std::fabs(phi);
        }
        phi = next;
        c = At(theta, phi);
      }
      return c;
    };
    const Cgf n0 = solvePhi(0);  // the total alone
    const double phi0 = phi;
    const double mean = bins * n0.mt;
    double theta = warm ? start[0] : std::clamp(0.5 * (1 - mean / y), -1.0, 0.45);
    if (warm) phi = start[1];
    Cgf c = solvePhi(theta);
    double lo = -1e300, hi = 1e300;
    for (int it = 0; it < 200; ++it) {
      const double g = bins * c.mt - y;
      if (std::fabs(g) <= 1e-9 * (1 + y)) break;
      (g > 0 ? hi : lo) = theta;
      const double slope = bins * (c.vtt - c.vtd * c.vtd / c.vdd);
      double next = slope > 0 ? theta - g / slope : theta;
      if (!(next > lo && next < hi) || next == theta) {
        if (lo > -1e300 && hi < 1e300)
          next = 0.5 * (lo + hi);
        else
          next = g > 0 ? theta - 0.1 - std::fabs(theta) : theta + 0.1 + std::fabs(theta);
      }
      // So steep a tilt puts every bin at its least or its cut: y is out of
      // the approximation's reach.
      if (std::fabs(next) > 20) return g > 0 ? 1.0 : 0.0;
      theta = next;
      c = solvePhi(theta);
    }
    if (std::fabs(bins * c.mt - y) > 1e-6 * (1 + y)) return y > mean ? 0.0 : 1.0;
    if (start) {
      start[0] = theta;
      start[1] = phi;
    }
    // Lugannani and Rice's form of Skovgaard's approximation.
    const double gap = 2 * bins * ((n0.k - phi0 * target) - (c.k - theta * y / bins - phi * target));
    const double w = std::copysign(std::sqrt(std::max(0.0, gap)), theta);
    const double det = c.vtt * c.vdd - c.vtd * c.vtd;
    const double u = theta * std::sqrt(std::max(0.0, bins * det / n0.vdd));
    const double upper = 0.5 * std::erfc(w / std::sqrt(2.0));
    if (std::fabs(w) < 1e-3 || std::fabs(u) < 1e-12) return upper;
    const double density = std::exp(-0.5 * w * w) / std::sqrt(2 * 3.141592653589793);
    return std::clamp(upper + density * (1 / u - 1 / w), 0.0, 1.0);
  }

 private:
  struct Cgf {
    double k, mt, md, vtt, vtd, vdd;  // one bin's ln E e^(theta t + phi d) and its moments
  };

  Cgf At(double theta, double phi) const {
    double top = -1e300;
    const size_t n = lp_.size();
    for (size_t i = 0; i < n; ++i) top = std::max(top, lp_[i] + theta * tau_[i] + phi * d_[i]);
    double z = 0, st = 0, sd = 0, stt = 0, std_ = 0, sdd = 0;
    for (size_t i = 0; i < n; ++i) {
      const double w = std::exp(lp_[i] + theta * tau_[i] + phi * d_[i] - top);
      z += w;
      st += w * tau_[i];
      sd += w * d_[i];
      stt += w * tau_[i] * tau_[i];
      std_ += w * tau_[i] * d_[i];
      sdd += w * d_[i] * d_[i];
    }
    Cgf c;
    c.k = top + std::log(z);
    c.mt = st / z;
    c.md = sd / z;
    c.vtt = stt / z - c.mt * c.mt;
    c.vtd = std_ / z - c.mt * c.md;
    c.vdd = sdd / z - c.md * c.md;
    return c;
  }

  double e_, mu_;
  double top_ = 0, least_ = 1e300;
  std::vector<double> lp_, tau_, d_;
};

}  // namespace

double EqualBinsFarTail(int m, int n, double x) {
  if (m < 3 || !(x > 0)) return 1.0;
  const double e = static_cast<double>(n) / m;
  const double B = x / 2;
  const BinsSaddlepoint bin(e, e, n, B);
  const double body = bin.Tail(m, n, x);
  // One bin past B: its count o (binomial (n, 1/m)), the other m - 1 bins
  // holding n - o with their terms summing to at least x minus its term
  // (the counts next to the cut count only for their part outside it).
  // From the count whose term reaches x on, the others' tail is 1: the
  // binomial tail. Below it, towards the cut, each count with its own
  // tail, warm-started from the last, until what is left (at most the
  // last tail times the pmf left) is below 1e-9 of the sum.
  const BinsSaddlepoint::Cut cut = BinsSaddlepoint::CutAt(e, n, B);
  const double q = 1.0 / m;
  double jumps = 0, pastB = 0;
  auto side = [&](int first, int dir, double firstPart) {
    if (first < 0 || first > n) return;
    const double reach = std::sqrt(e * x);
    int whole = dir > 0 ? static_cast<int>(std::ceil(e + reach)) : static_cast<int>(std::floor(e - reach));
    while (whole * dir >= first * dir && whole >= 0 && whole <= n && x - (whole - e) * (whole - e) / e > 0) whole += dir;
    if (whole >= 0 && whole <= n) {
      const double tail = BinomialOutward(n, q, whole, dir);
      jumps += tail;
      pastB += tail;
    }
    std::vector<double> pmf;
    for (int o = first; o != whole && o >= 0 && o <= n; o += dir)
      pmf.push_back(BinomialPmf(static_cast<uint64_t>(n), q, o) * (o == first ? firstPart : 1.0));
    std::vector<double> before(pmf.size() + 1, 0.0);  // the pmf of the counts nearer the cut
    for (size_t k = 0; k < pmf.size(); ++k) before[k + 1] = before[k] + pmf[k];
    pastB += before.back();
    double state[2] = {NAN, NAN};
    for (size_t k = pmf.size(); k-- > 0;) {
      if (!(pmf[k] > 0)) continue;
      const int o = first + dir * static_cast<int>(k);
      const double tail = bin.Tail(m - 1, n - o, x - (o - e) * (o - e) / e, state);
      if (!(std::fabs(state[0]) < 3)) state[0] = state[1] = NAN;  // no warm start from a steep tilt
      jumps += pmf[k] * tail;
      if (m * tail * before[k] < 1e-9 * (body + m * jumps)) break;
    }
  };
  side(cut.hi + 1, +1, 1 - cut.above);
  side(cut.lo - 1, -1, 1 - cut.below);
  // The body is conditional on no bin past B.
  return std::clamp(body * std::max(0.0, 1 - m * pastB) + m * jumps, 0.0, 1.0);
}

double EqualBinsUpperTail(int m, int n, double x) {
  const double edgeworth = EqualBinsTail(m, n, x);
  if (edgeworth >= FAR_TAIL_FROM || edgeworth < 0) return edgeworth;
  const double far = EqualBinsFarTail(m, n, x);
  if (edgeworth > FAR_TAIL_ONLY) {
    // Between the two levels: the logarithms weighted from the order-1/n
    // law to the saddlepoint, so that the law stays continuous.
    const double w = std::log(FAR_TAIL_FROM / edgeworth) / std::log(FAR_TAIL_FROM / FAR_TAIL_ONLY);
    if (!(far > 0)) return edgeworth * (1 - w);
    return std::exp((1 - w) * std::log(edgeworth) + w * std::log(far));
  }
  return far;
}

double EqualBinsPearsonP(const int* counts, int m, int n, double exactBelow) {
  if (m < 2) return PVALUE_SHORT;
  const double expected = static_cast<double>(n) / m;
  if (!(expected < exactBelow)) {
    double chi2 = 0;
    for (int b = 0; b < m; ++b) chi2 += (counts[b] - expected) * (counts[b] - expected) / expected;
    if (!(exactBelow > 0)) return ChiSquarePValue(m - 1, chi2);
    const double u = HashUniform(CountsHash(counts, m), PEARSON_SALT);
    // Two bins: the exact binomial law (the expansion below turns negative
    // in its far tail).
    if (m == 2) return BinomialTwoSidedRandomisedP(static_cast<uint64_t>(n), 0.5, static_cast<uint64_t>(counts[0]), u);
    // Where the bins expect enough values: the law to order 1/n. The
    // statistic (m/n) sum O^2 - n steps by 2m/n (sum O^2 has the parity of
    // n): the p-value is randomised over the atom, its ends taken half a
    // step either side.
    const double half = static_cast<double>(m) / n;
    const double atLeast = EqualBinsUpperTail(m, n, chi2 - half);
    if (atLeast < 0) return PVALUE_FAIL;
    const double greater = std::max(0.0, EqualBinsUpperTail(m, n, chi2 + half));
    return RandomisedPValue(greater, atLeast, u);
  }
  const CachedLaw& c = Cached(m, n, exactBelow, [&](CachedLaw& entry) {
    entry.law.Build(std::vector<double>(m, 1.0 / m), n, exactBelow);
  });
  const double u = c.law.Lattice() ? HashUniform(CountsHash(counts, m), PEARSON_SALT) : 0.5;
  return c.law.PValue(counts, u);
}
