#pragma once
// Randomised p-values for statistics with a discrete law. Where a statistic
// takes few values, its p-value has atoms and a lattice that a second-level
// test over thousands of sequences sees as a departure from uniform. The
// randomised p-value P(X > x) + U P(X = x), U uniform on (0, 1), is exactly
// uniform under the null law. U is drawn from the sequence's own bits (a hash
// of them, mixed with a per-row salt), so the same sequence always gives the
// same p-value and a run is reproducible.
#include <cstdint>
#include <cstring>

// A 64-bit hash of the first `bits` bits of the buffer (bits from `bits` on
// are ignored).
uint64_t SequenceHash(const uint32_t* words, uint64_t bits);

// SequenceHash step by step, for a test that reads every word anyway and
// hashes them in its own pass: Pair(PairAt(words, i)) for i = 0 .. bits / 64
// - 1 in order, then Finish gives SequenceHash(words, bits).
class SequenceHasher {
 public:
  explicit SequenceHasher(uint64_t bits) : h_(0x6A09E667F3BCC909ull ^ bits) {}
  // words[2 i] | words[2 i + 1] << 32.
  static uint64_t PairAt(const uint32_t* words, uint64_t i) {
    uint64_t w;
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
      std::memcpy(&w, words + 2 * i, sizeof w);
    else
      w = words[2 * i] | (static_cast<uint64_t>(words[2 * i + 1]) << 32);
    return w;
  }
  void Pair(uint64_t w) {
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
  }
  // The bits past the whole pairs, and the final mix.
  uint64_t Finish(const uint32_t* words, uint64_t bits) const;

 private:
  uint64_t h_;
};

// A 64-bit hash of the first `bits` bits read at up to SAMPLED_PAIRS
// places: below 2 SAMPLED_PAIRS pairs every bit (SequenceHash), above them
// SAMPLED_PAIRS 64-bit pairs of words evenly spaced over the sequence, its
// length and the sequence's place in the run (`number`, SequenceNumber()).
// U drawn from it is as uniform and as reproducible as from every bit, for
// a fraction of the reading: for the tests whose own pass is about as fast
// as a hash of every bit. The place keeps u moving from sequence to
// sequence where the sampled words repeat in every sequence (such a source
// gave the same u every time, and the randomised rows atoms); only a
// sequence read whole can repeat u, and then only where it repeats every
// bit, as its p-values do. A run split over several engines gives each its
// sequences' true places (seqIndexOffset), so that its parts draw what one
// run draws.
constexpr uint64_t SAMPLED_PAIRS = 256;
uint64_t SampledSequenceHash(const uint32_t* words, uint64_t bits, int64_t number);

// A uniform value in (0, 1) from a sequence hash and a salt that tells the
// rows of one sequence apart.
double HashUniform(uint64_t hash, uint64_t salt);

// P(X > x) + u (P(X >= x) - P(X > x)), within [0, 1].
double RandomisedPValue(double pGreater, double pAtLeast, double u);

// P(C >= k) and P(C <= k) for C binomial (n, q), 0 < q < 1.
double BinomialUpperTail(uint64_t n, double q, int64_t k);
double BinomialLowerTail(uint64_t n, double q, int64_t k);
// P(C = k).
double BinomialPmf(uint64_t n, double q, int64_t k);

// The randomised two-sided p-value of a binomial count: c successes among n
// trials of probability q, outcomes ranked by their distance from n q (the
// ranking of the chi-square over the two classes). PVALUE_FAIL when even
// P(as far) is below the range of doubles.
double BinomialTwoSidedRandomisedP(uint64_t n, double q, uint64_t c, double u);

// Pearson's chi-square of multinomial counts without its lattice. The
// counts of k classes live on a lattice, and the quadratic form over it
// takes some values far more often than their neighbours (how many ways a
// number is a sum of squares), atoms that a second-level test over
// thousands of sequences sees. The counts are shifted first by a normal
// vector xi drawn from the sequence's hash: covariance
// lambda (diag q - q q^T), the shape of the multinomial's own. The
// statistic is then sum (O_i - E_i + xi_i)^2 / ((N + lambda) q_i): under
// the normal limit of the counts it is chi-square with k - 1 degrees of
// freedom exactly as the plain statistic is, its expectation is kept, and
// it has no atom. Its price is power: the shift shrinks the noncentrality
// of an alternative by N / (N + lambda), E_min / (E_min + s2) for the
// least likely class of E_min expected and shift variance
// s2 = lambda min q; so the shift is the least that removes the lattice
// (SmoothingVariance).
// Given the counts, the shifted sum's law needs only two draws, not a
// normal per class: with y_i = (O_i - E_i) / sqrt(q_i) and w_i = sqrt(q_i)
// it is (y.w)^2 + (|y - (y.w) w| + sqrt(lambda) Z)^2 + lambda W, Z standard
// normal and W chi-square with k - 2 degrees of freedom (the normal vector's
// parts along y and across it), drawn so.
//
// The uniform case: k equally likely classes of `trials` draws,
// E = trials / k. Writes nothing; draws the uniforms HashUniform(hash,
// salt + j), j = 0, 1, ...: three to four on average, more than 16 with a
// probability below 1e-7, so rows of one sequence need salts that far
// apart.
double SmoothedUniformChiSquare(const uint32_t* counts, int k, uint64_t hash, uint64_t salt);
// Classes of expected counts E_i = N q_i (i < k), all of them or all but
// one left-out remainder (q_r = 1 - sum q_i, its class not in the sum):
// N is `trials`. All of them: the same draws as above. With a remainder the
// sum leaves one coordinate out and is drawn as it is formed, from a normal
// per class (the remainder's last) by Box and Muller from the uniforms
// salt + j, 2 ceil((k + 1) / 2) of them.
double SmoothedChiSquare(const double* observed, const double* expected, int k, double trials, uint64_t hash,
                         uint64_t salt);

// The p-values of the two: the law with the smoothed statistic's own mean,
// variance and third cumulant (SmoothedChiSquareLaw); with a left-out
// remainder, whose shift that law does not describe, chi-square with k - 1
// degrees of freedom. PVALUE_FAIL when the tail is below the range of
// doubles.
double SmoothedUniformChiSquarePValue(const uint32_t* counts, int k, uint64_t hash, uint64_t salt);
double SmoothedChiSquarePValue(const double* observed, const double* expected, int k, double trials, uint64_t hash,
                               uint64_t salt);

// The shift's variance s2 for the least likely class (lambda = s2 / min q),
// k classes, the least of them expecting E_min = `leastExpected`: the least
// that smooths the lattice away, at most 1/2 (the former shift of every
// count). Two lattices. The counts' own, k - 1 dimensional, of step 1 in
// the least likely class's counts, which the statistic samples over a
// sphere of radius r = sqrt((k - 1) E_min) in those counts: a normal shift
// of standard deviation s leaves a ripple of relative size about
// (pi r s)^(-(k - 2) / 2) / s (the lattice's Fourier modes up to 1 / s,
// each averaged over the sphere), held to 1/20. And the statistic's own
// values (for equal classes a lattice of step 2 k / N), over which the
// shift spreads the statistic by about s r steps: s >= 1.5 / r. With two or
// three classes the first asks for s near 0.7 at any count; from about six
// classes on the second decides, and s falls as 1 / sqrt(N): 720 classes
// of 7.58 take s2 = 0.0004 and keep the plain statistic's power. Calibrated
// against 2 10^6 multinomial draws per setting (tools/smoothing/results.txt:
// a quarter of this s2, "rule0.25", leaves ripples that those draws see at
// three, five and six classes).
double SmoothingVariance(int k, double leastExpected);

// The law of the smoothed statistic X', from the three cumulants m, v, c3
// of Pearson's X (exact under the multinomial, MultinomialPearsonCumulants)
// carried through the shift of relative size s2 = lambda / N (given X,
// X' (1 + s2) is the square of a
// normal of mean sqrt(X) and variance s2 plus s2 times a chi-square with
// k - 2 degrees of freedom). X' is judged by the shifted scaled chi-square
// a + b chi2(nu) of its three cumulants, weighted as PearsonTailLaw weighs
// it (towards chi-square with k - 1 degrees of freedom where that p-value
// p_c is near 1: p_c^2 + (1 - p_c) p_t). Where classes expect few values,
// X's upper tail is heavier than chi-square's (1.27 times the share below
// 1e-3 at 24 classes of 5.4, 1.035 at 720 of 7.6); the shift hid part of it.
double SmoothedChiSquareLaw(double x, int k, double mean, double variance, double thirdCumulant, double s2);

// Pearson's X of N = `trials` draws over k classes of probabilities q_i,
// every draw in one of them: mean k - 1, variance
// 2 (k - 1) + (S1 - k^2 - 2 k + 2) / N, third cumulant
// 8 (k - 1) + (22 S1 - 18 k^2 - 36 k + 32) / N
//   + (S2 - (3 k + 22) S1 + 2 k^3 + 18 k^2 + 28 k - 24) / N^2,
// S1 = sum 1 / q_i and S2 = sum 1 / q_i^2 (from the multinomial's factorial
// moments). For k equally likely classes S1 = k^2, S2 = k^3: variance
// 2 (k - 1) (N - 1) / N, third cumulant 4 (N - 1) (k - 1) (2 N + k - 6) / N^2.
struct PearsonCumulants {
  double mean, variance, third;
};
PearsonCumulants MultinomialPearsonCumulants(int k, double trials, double inverseSum, double inverseSquareSum);
PearsonCumulants UniformPearsonCumulants(int k, double trials);

// The same with the noise given: lambda, or s2 = lambda / k for the
// uniform case (each class's shift has variance s2 (1 - 1 / k)).
double SmoothedUniformChiSquareWithNoise(const uint32_t* counts, int k, double s2, uint64_t hash, uint64_t salt);
double SmoothedChiSquareWithNoise(const double* observed, const double* expected, int k, double trials,
                                  double lambda, uint64_t hash, uint64_t salt);

// A statistic on a lattice of step h judged by a continuous law: the
// law's mass within h / 2 of the lattice point x (above 0) is taken as the
// point's atom, and x is moved to a point spread uniformly over that cell
// by u (u = 0: its top, u = 1: its bottom). The p-value at the moved point
// lies between the lattice law's P(X > x) (the upper tail at x + h / 2)
// and P(X >= x) (at x - h / 2, or 1 below 0), and has no atom. Under the
// lattice law its law is uniform at the cells' edges, and between them off
// by less than a cell's mass times the relative change of the density
// across the cell. One evaluation of the tail: the moved point's.
inline double LatticePoint(double x, double h, double u) {
  const double lo = x - h / 2 > 0 ? x - h / 2 : 0.0, hi = x + h / 2;
  return hi - u * (hi - lo);
}
// The chi-square law with df degrees of freedom at the moved point.
double LatticeChiSquarePValue(double df, double x, double h, double u);
