#include "battery/RandomisedPValue.h"

#include <algorithm>
#include <cmath>

#include "battery/Distributions.h"
#include "battery/RunState.h"

namespace {

uint64_t Mix64(uint64_t z) {  // the splitmix64 finaliser
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double LnBeta(double a, double b) { return LogGamma(a) + LogGamma(b) - LogGamma(a + b); }

}  // namespace

// By the incomplete beta ratio: P(C >= k) = I_q(k, n - k + 1) for 1 <= k <= n.
double BinomialUpperTail(uint64_t trials, double q, int64_t k) {
  const int64_t n = static_cast<int64_t>(trials);
  if (k <= 0) return 1;
  if (k > n) return 0;
  const double a = static_cast<double>(k), b = static_cast<double>(n - k + 1);
  int fault = 0;
  const double p = IncompleteBetaRatio(q, a, b, LnBeta(a, b), fault);
  return std::clamp(p, 0.0, 1.0);
}

double BinomialLowerTail(uint64_t trials, double q, int64_t k) {
  const int64_t n = static_cast<int64_t>(trials);
  if (k < 0) return 0;
  if (k >= n) return 1;
  // P(C <= k) = P(n - C >= n - k), n - C binomial (n, 1 - q).
  return BinomialUpperTail(trials, 1 - q, n - k);
}

double BinomialPmf(uint64_t trials, double q, int64_t k) {
  const int64_t n = static_cast<int64_t>(trials);
  if (k < 0 || k > n) return 0;
  const double kd = static_cast<double>(k), nd = static_cast<double>(n);
  return std::exp(LogGamma(nd + 1) - LogGamma(kd + 1) - LogGamma(nd - kd + 1) + kd * std::log(q) +
                  (nd - kd) * std::log1p(-q));
}

uint64_t SequenceHash(const uint32_t* words, uint64_t bits) {
  SequenceHasher hasher(bits);
  const uint64_t pairs = bits / 64;
  uint64_t i = 0;
  // Four steps per turn of the loop, then the pairs left.
  for (; i + 4 <= pairs; i += 4) {
    hasher.Pair(SequenceHasher::PairAt(words, i));
    hasher.Pair(SequenceHasher::PairAt(words, i + 1));
    hasher.Pair(SequenceHasher::PairAt(words, i + 2));
    hasher.Pair(SequenceHasher::PairAt(words, i + 3));
  }
  for (; i < pairs; ++i) hasher.Pair(SequenceHasher::PairAt(words, i));
  return hasher.Finish(words, bits);
}

uint64_t SequenceHasher::Finish(const uint32_t* words, uint64_t bits) const {
  // The bits left, at most one whole word and a part of the next, in one
  // chunk with the first of them lowest.
  const uint64_t whole = bits / 32;
  uint64_t i = 2 * (bits / 64);
  uint64_t tail = 0;
  int shift = 0;
  if (i < whole) {
    tail = words[i++];
    shift = 32;
  }
  const int rest = static_cast<int>(bits % 32);
  if (rest != 0) tail |= static_cast<uint64_t>(words[i] & ((1u << rest) - 1)) << shift;
  return Mix64((h_ ^ tail) * 0x9E3779B97F4A7C15ull);
}

uint64_t SampledSequenceHash(const uint32_t* words, uint64_t bits, int64_t number) {
  const uint64_t pairs = bits / 64;
  if (pairs < 2 * SAMPLED_PAIRS) return SequenceHash(words, bits);
  uint64_t h = 0x243F6A8885A308D3ull ^ bits ^ Mix64(static_cast<uint64_t>(number) + 0x13198A2E03707344ull);
  // Pair j * pairs / SAMPLED_PAIRS for j = 0 .. SAMPLED_PAIRS - 1: the
  // last one ends within the whole pairs.
  for (uint64_t j = 0; j < SAMPLED_PAIRS; ++j) {
    const uint64_t w = SequenceHasher::PairAt(words, j * pairs / SAMPLED_PAIRS);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return Mix64(h);
}

double HashUniform(uint64_t hash, uint64_t salt) {
  const uint64_t z = Mix64(hash ^ Mix64(salt + 0x9E3779B97F4A7C15ull));
  return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
}

double RandomisedPValue(double pGreater, double pAtLeast, double u) {
  return std::clamp(pGreater + u * (pAtLeast - pGreater), 0.0, 1.0);
}

double BinomialTwoSidedRandomisedP(uint64_t trials, double q, uint64_t c, double u) {
  const int64_t n = static_cast<int64_t>(trials);
  const double mean = static_cast<double>(n) * q;
  const double d = std::fabs(static_cast<double>(c) - mean);
  // Outcomes as far as c within rounding (its mirror 2 n q - c when whole)
  // belong to its atom.
  const double tol = 1e-12 * std::max(1.0, mean);
  // k <= lo or k >= hi: strictly farther (k < mean - d - tol or
  // k > mean + d + tol). Between them only lo + 1 and hi - 1 can be as far
  // as c; their probabilities make the atom.
  const int64_t lo = static_cast<int64_t>(std::ceil(mean - d - tol)) - 1;
  const int64_t hi = static_cast<int64_t>(std::floor(mean + d + tol)) + 1;
  // With q = 1/2 and lo, hi mirrors (n - lo = hi) the lower tail is the
  // same call as the upper one (P(C <= lo) = P(n - C >= n - lo)): once.
  const double upper = BinomialUpperTail(trials, q, hi);
  const double greater = (1 - q == q && n - lo == hi ? upper : BinomialLowerTail(trials, q, lo)) + upper;
  auto asFar = [&](int64_t k) { return std::fabs(static_cast<double>(k) - mean) >= d - tol; };
  double atom = asFar(lo + 1) ? BinomialPmf(trials, q, lo + 1) : 0.0;
  if (hi - 1 != lo + 1 && asFar(hi - 1)) atom += BinomialPmf(trials, q, hi - 1);
  const double atLeast = greater + atom;
  // Tails below the range of doubles: the count is the data's failure, as
  // an underflowing chi-square tail is.
  if (!(atLeast > 0)) return PVALUE_FAIL;
  return RandomisedPValue(std::min(greater, 1.0), std::min(atLeast, 1.0), u);
}

namespace {

// The hash's uniforms salt, salt + 1, ... in order, and standard normals
// made of them by Box and Muller (two uniforms a pair, the cosine first).
class HashDraws {
 public:
  HashDraws(uint64_t hash, uint64_t salt) : hash_(hash), salt_(salt) {}
  double Uniform() { return HashUniform(hash_, salt_ + next_++); }
  double Normal() {
    if (spare_) {
      spare_ = false;
      return sine_;
    }
    const double r = std::sqrt(-2 * std::log(Uniform()));
    const double angle = 6.283185307179586 * Uniform();
    sine_ = r * std::sin(angle);
    spare_ = true;
    return r * std::cos(angle);
  }
  // A chi-square variate with df degrees of freedom, 2 Gamma(df / 2): for a
  // shape a >= 1 by Marsaglia and Tsang's exact rejection from a cubed
  // normal ("A simple method for generating gamma variables", ACM TOMS 26,
  // 2000, with its squeeze), below 1 as Gamma(a + 1) U^(1 / a). Three to
  // four uniforms on average.
  double ChiSquare(int df) {
    if (df <= 0) return 0;
    const double a = df / 2.0;
    if (a >= 1) return 2 * Gamma(a);
    const double g = Gamma(a + 1);
    return 2 * g * std::pow(Uniform(), 1 / a);
  }

 private:
  double Gamma(double a) {
    const double d = a - 1.0 / 3, c = 1 / std::sqrt(9 * d);
    for (;;) {
      double x, v;
      do {
        x = Normal();
        v = 1 + c * x;
      } while (v <= 0);
      v = v * v * v;
      const double u = Uniform(), x2 = x * x;
      if (u < 1 - 0.0331 * x2 * x2) return d * v;
      if (std::log(u) < 0.5 * x2 + d * (1 - v + std::log(v))) return d * v;
    }
  }

  uint64_t hash_, salt_, next_ = 0;
  double sine_ = 0;
  bool spare_ = false;
};

// |y + sqrt(mu) P g|^2 for g a standard normal vector of k coordinates, P
// the projection off a unit vector w, and y with y.w = along and |y|^2 =
// squared: along^2 + (|y - along w| + sqrt(mu) Z)^2 + mu W, Z the part of
// g along y - along w and W the chi-square (k - 2) of the k - 2 directions
// orthogonal to both, the same law. Two normals' worth of draws instead of
// k.
double ShiftedSquaredNorm(double squared, double along, int k, double mu, HashDraws& draws) {
  const double across = std::sqrt(std::max(0.0, squared - along * along));
  const double z = draws.Normal();
  const double w = draws.ChiSquare(k - 2);
  const double a = across + std::sqrt(mu) * z;
  return along * along + a * a + mu * w;
}

}  // namespace

double SmoothingVariance(int k, double leastExpected) {
  const double most = 0.5;
  if (k <= 2 || !(leastExpected > 0)) return most;
  const double r = std::sqrt((k - 1) * leastExpected);
  // (pi r s)^(-(k - 2) / 2) / s = 1/20, in logarithms.
  const double ripple = std::exp((2.0 / k) * (std::log(20.0) - (k - 2) / 2.0 * std::log(3.141592653589793 * r)));
  const double s = std::max(ripple, 1.5 / r);
  return std::min(most, s * s);
}

double SmoothedChiSquareLaw(double x, int k, double mean, double variance, double thirdCumulant, double s2) {
  const double f = k - 1;
  const double pc = IncompleteGammaQ(f / 2, x / 2);
  const double c = 1 + s2;
  const double m = (mean + s2 * f) / c;
  const double v = (variance + 4 * s2 * mean + 2 * s2 * s2 * f) / (c * c);
  const double c3 = (thirdCumulant + 12 * s2 * variance + 24 * s2 * s2 * mean + 8 * s2 * s2 * s2 * f) / (c * c * c);
  if (!(v > 0 && c3 > 0)) return pc;
  // a + b Y, Y ~ chi2(nu): mean a + b nu, variance 2 b^2 nu, third cumulant 8 b^3 nu.
  const double b = c3 / (4 * v), nu = v / (2 * b * b), a = m - b * nu;
  const double pt = IncompleteGammaQ(nu / 2, std::max(0.0, x - a) / (2 * b));
  const double p = std::max(pc, 0.0), t = std::max(pt, 0.0);
  const double blend = p * p + (1 - p) * t;
  return blend > 0 ? std::min(blend, 1.0) : PVALUE_FAIL;
}

PearsonCumulants MultinomialPearsonCumulants(int k, double trials, double inverseSum, double inverseSquareSum) {
  const double n = trials, f = k - 1, kk = k, s1 = inverseSum, s2 = inverseSquareSum;
  return {f, 2 * f + (s1 - kk * kk - 2 * kk + 2) / n,
          8 * f + (22 * s1 - 18 * kk * kk - 36 * kk + 32) / n +
              (s2 - (3 * kk + 22) * s1 + 2 * kk * kk * kk + 18 * kk * kk + 28 * kk - 24) / (n * n)};
}

PearsonCumulants UniformPearsonCumulants(int k, double trials) {
  const double n = trials, f = k - 1;
  return {f, 2 * f * (n - 1) / n, 4 * (n - 1) * f * (2 * n + k - 6) / (n * n)};
}

namespace {

double Trials(const uint32_t* counts, int k) {
  double trials = 0;
  for (int i = 0; i < k; ++i) trials += counts[i];
  return trials;
}

// The uniform case's shifted statistic, the counts' total given.
double UniformShifted(const uint32_t* counts, int k, double trials, double s2, uint64_t hash, uint64_t salt) {
  // q_i = 1 / k: lambda = k s2 and xi = sqrt(s2) (g - mean g), g standard
  // normal: sum (d + xi)^2 = |d + sqrt(s2) P g|^2, P the projection off
  // (1, ..., 1) / sqrt(k), and the deviations d sum to 0.
  const double e = trials / k;
  double squared = 0;
  for (int i = 0; i < k; ++i) {
    const double d = counts[i] - e;
    squared += d * d;
  }
  HashDraws draws(hash, salt);
  return ShiftedSquaredNorm(squared, 0, k, s2, draws) / (e + s2);
}

}  // namespace

double SmoothedUniformChiSquareWithNoise(const uint32_t* counts, int k, double s2, uint64_t hash, uint64_t salt) {
  return UniformShifted(counts, k, Trials(counts, k), s2, hash, salt);
}

double SmoothedUniformChiSquare(const uint32_t* counts, int k, uint64_t hash, uint64_t salt) {
  const double trials = Trials(counts, k);
  return UniformShifted(counts, k, trials, SmoothingVariance(k, trials / k), hash, salt);
}

double SmoothedUniformChiSquarePValue(const uint32_t* counts, int k, uint64_t hash, uint64_t salt) {
  const double trials = Trials(counts, k);
  const double s2 = SmoothingVariance(k, trials / k);
  const double x = UniformShifted(counts, k, trials, s2, hash, salt);
  const PearsonCumulants c = UniformPearsonCumulants(k, trials);
  return SmoothedChiSquareLaw(x, k, c.mean, c.variance, c.third, s2 * k / trials);
}

namespace {

// lambda = s2 / min q, and whether the classes hold every draw.
double SmoothingLambda(const double* expected, int k, double trials, bool& whole) {
  double least = expected[0], kept = 0;
  for (int i = 0; i < k; ++i) {
    least = std::min(least, expected[i]);
    kept += expected[i];
  }
  whole = !(1 - kept / trials > 1e-12);
  return SmoothingVariance(k, least) * trials / least;
}

}  // namespace

double SmoothedChiSquare(const double* observed, const double* expected, int k, double trials, uint64_t hash,
                         uint64_t salt) {
  bool whole;
  const double lambda = SmoothingLambda(expected, k, trials, whole);
  return SmoothedChiSquareWithNoise(observed, expected, k, trials, lambda, hash, salt);
}

double SmoothedChiSquarePValue(const double* observed, const double* expected, int k, double trials, uint64_t hash,
                               uint64_t salt) {
  bool whole;
  const double lambda = SmoothingLambda(expected, k, trials, whole);
  const double x = SmoothedChiSquareWithNoise(observed, expected, k, trials, lambda, hash, salt);
  // With a remainder left out, the shift's law given X is not the one
  // SmoothedChiSquareLaw carries X's cumulants through: chi-square.
  if (!whole) return IncompleteGammaQ((k - 1) / 2.0, x / 2);
  double s1 = 0, s2 = 0;
  for (int i = 0; i < k; ++i) {
    const double inverse = trials / expected[i];
    s1 += inverse;
    s2 += inverse * inverse;
  }
  const PearsonCumulants c = MultinomialPearsonCumulants(k, trials, s1, s2);
  return SmoothedChiSquareLaw(x, k, c.mean, c.variance, c.third, lambda / trials);
}

double SmoothedChiSquareWithNoise(const double* observed, const double* expected, int k, double trials,
                                  double lambda, uint64_t hash, uint64_t salt) {
  double kept = 0;
  for (int i = 0; i < k; ++i) kept += expected[i] / trials;
  const double rest = 1 - kept;
  if (!(rest > 1e-12)) {
    // Every class in the sum: with y_i = d_i / sqrt(q_i) and w_i = sqrt(q_i)
    // (a unit vector), xi_i / sqrt(q_i) = sqrt(lambda) (P g)_i, P the
    // projection off w, and the sum is |y + sqrt(lambda) P g|^2, y.w the
    // sum of the deviations.
    double squared = 0, along = 0;
    for (int i = 0; i < k; ++i) {
      const double d = observed[i] - expected[i];
      squared += d * d / (expected[i] / trials);
      along += d;
    }
    HashDraws draws(hash, salt);
    return ShiftedSquaredNorm(squared, along, k, lambda, draws) / (trials + lambda);
  }
  // A remainder left out of the sum: one normal per class (the remainder's
  // last), xi_i = sqrt(lambda) (sqrt(q_i) g_i - q_i sum_j sqrt(q_j) g_j).
  // The normals are drawn twice in the same order: for the projection, then
  // again for each class's shift.
  HashDraws first(hash, salt), again(hash, salt);
  double projection = 0;
  for (int i = 0; i < k; ++i) projection += std::sqrt(expected[i] / trials) * first.Normal();
  projection += std::sqrt(rest) * first.Normal();
  const double root = std::sqrt(lambda);
  double sum = 0;
  for (int i = 0; i < k; ++i) {
    const double q = expected[i] / trials;
    const double xi = root * (std::sqrt(q) * again.Normal() - q * projection);
    const double d = observed[i] - expected[i] + xi;
    sum += d * d / q;
  }
  return sum / (trials + lambda);
}

double LatticeChiSquarePValue(double df, double x, double h, double u) {
  return IncompleteGammaQ(df / 2, LatticePoint(x, h, u) / 2);
}
