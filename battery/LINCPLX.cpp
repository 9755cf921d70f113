#include "battery/LINCPLX.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numeric>
#include <utility>

#include "battery/Bits.h"
#include "battery/Distributions.h"
#include "battery/Messages.h"
#include "battery/RandomisedPValue.h"
#include "battery/RunState.h"

namespace {

constexpr int JOBS_PER_THREAD = 4;
constexpr uint64_t LINCPLX_SALT = 0x4C494E4300000000ull;

inline uint64_t ReverseBits64(uint64_t v) {
  return (static_cast<uint64_t>(ReverseBits32(static_cast<uint32_t>(v))) << 32) |
         ReverseBits32(static_cast<uint32_t>(v >> 32));
}

// Berlekamp-Massey over the M bits of rev (bit x is block bit M - 1 - x,
// zero words after them): returns L and counts the jumps. c starts zeroed;
// b and t are scratch polynomials of c's size, window scratch of as many
// words as c can fill. One function, so the parity inside is the hardware
// popcount where the processor has it.
QV_POPCNT_CLONES int BerlekampMassey(const uint64_t* rev, int M, uint64_t* c, uint64_t* b, uint64_t* t, uint64_t* window,
                                     int& jumps) {
  c[0] = 1;
  b[0] = 1;
  int bWords = 1;  // words of b that hold its polynomial
  int L = 0, m = -1;
  jumps = 0;
  int have = 0;  // words of window that are kept up to date
  for (int j = 0; j < M; ++j) {
    // The bits s_j, s_{j-1}, ... that c_0, c_1, ... multiply start at bit
    // o = M - 1 - j of rev and run upwards: window holds them word by word,
    // moved up one bit per step (bit o entering at the bottom) instead of
    // read at a new shift every step; a word that c grows into is read
    // once. c is copied to the scratch t on the way, in case L grows and the
    // old c becomes b.
    const int o = M - 1 - j;
    const int cWords = (L >> 6) + 1;  // deg c <= L
    uint64_t acc = 0;
    uint64_t carry = (rev[o >> 6] >> (o & 63)) & 1;
    for (int w = 0; w < have; ++w) {
      const uint64_t moved = (window[w] << 1) | carry;
      carry = window[w] >> 63;
      window[w] = moved;
      acc ^= (t[w] = c[w]) & moved;
    }
    for (; have < cWords; ++have) {
      const uint64_t* s = rev + (o >> 6) + have;
      const int shift = o & 63;
      window[have] = shift == 0 ? s[0] : (s[0] >> shift) | (s[1] << (64 - shift));
      acc ^= (t[have] = c[have]) & window[have];
    }
    // No branch on the discrepancy, which is 0 or 1 at random: masks all
    // ones (d) when it is 1 and (g) when L grows as well; the update is
    // masked to nothing otherwise and L, m, bWords and the roles of b and
    // t are selected by g.
    const uint64_t d = 0 - static_cast<uint64_t>(Popcount64(acc) & 1);
    const uint64_t g = d & (0 - static_cast<uint64_t>(2 * L <= j));
    // c += x^(j - m) b.
    const int distance = j - m;
    uint64_t* target = c + (distance >> 6);
    const int bits = distance & 63;
    if (bits == 0) {
      for (int w = 0; w < bWords; ++w) target[w] ^= b[w] & d;
    } else {
      for (int w = 0; w < bWords; ++w) {
        target[w] ^= (b[w] << bits) & d;
        target[w + 1] ^= (b[w] >> (64 - bits)) & d;
      }
    }
    const int grows = static_cast<int>(g & 1);
    L ^= (L ^ (j + 1 - L)) & -grows;
    m ^= (m ^ j) & -grows;
    bWords ^= (bWords ^ cWords) & -grows;
    jumps += grows;
    const uintptr_t swap = (reinterpret_cast<uintptr_t>(b) ^ reinterpret_cast<uintptr_t>(t)) & g;
    b = reinterpret_cast<uint64_t*>(reinterpret_cast<uintptr_t>(b) ^ swap);
    t = reinterpret_cast<uint64_t*>(reinterpret_cast<uintptr_t>(t) ^ swap);
  }
  return L;
}

// 256 lanes, one per block of a group: lane k of word i is bit i of block
// k (bit k % 64 of the group's 64-bit word k / 64).
typedef uint64_t Lanes __attribute__((vector_size(32), may_alias));

inline bool AnyLane(const Lanes& v) { return (v[0] | v[1] | v[2] | v[3]) != 0; }

// Bit-sliced integers: word i holds bit i of every lane's value.
//
// Each lane's L enters as e = 2 L - t - 1 at step t (two's complement in
// `bits` words): L may grow at step t where e < 0 (2 L <= t), its sign bit;
// a step where L grows makes it t + 1 - L, so e becomes -(e + 1) = ~e, and a
// step where it stays lowers e by one. max(L, t - L) is (t + |e + 1|) / 2.

// The largest max(L, t - L) over the live lanes at step t: the degree c
// and the moving b can reach. The extremes of e, its sign bit flipped, are
// found from the top bit down.
inline int DegreeBound(const Lanes* e, int bits, int t, const Lanes& live) {
  Lanes top = live, low = live;
  int largest = 0, smallest = 0;
  for (int i = bits - 1; i >= 0; --i) {
    const Lanes x = i == bits - 1 ? ~e[i] : e[i];
    const Lanes a = top & x;
    if (AnyLane(a)) {
      top = a;
      largest |= 1 << i;
    }
    const Lanes z = low & ~x;
    if (AnyLane(z)) low = z;
    else smallest |= 1 << i;
  }
  const int offset = 1 << (bits - 1);
  return (t + std::max(largest - offset + 1, offset - 1 - smallest)) / 2;
}

// Berlekamp-Massey on 256 blocks at once, the steps of the serial algorithm
// done lane by lane with masks: s[M - 1 - i] bit i of the blocks, e and
// jumps each lane's e (above) and J in `bits` words (M + 1 < 2^(bits - 1)),
// c (M + 1 words) and moving (M + 2) scratch. Lanes outside live may hold
// anything and their results are left undefined. At the end e = 2 L - M - 1.
//
// The moving polynomial x^(j - m) b is kept at moving[M - j + h] for its
// coefficient h (h <= j + 1), so that going to the next step multiplies it
// by x without moving a word. The update of step j runs together with the discrepancy of
// step j + 1, over the coefficients up to a bound on every live lane's
// max(L, j + 1 - L), which grows by at most one per step and is made exact
// every eight steps.
inline __attribute__((always_inline)) void SlicedBerlekampMasseyBody(const Lanes* s, int M, int bits, const Lanes& live,
                                                                     Lanes* c, Lanes* moving, Lanes* e,
                                                                     Lanes* jumps) {
  const Lanes zero = {0, 0, 0, 0};
  const Lanes ones = ~zero;
  for (int h = 0; h <= M; ++h) c[h] = zero;
  for (int h = 0; h < M + 2; ++h) moving[h] = zero;
  for (int i = 0; i < bits; ++i) {
    e[i] = ones;  // e = -1: L = 0 at t = 0
    jumps[i] = zero;
  }
  c[0] = ones;           // c = 1
  moving[M + 1] = ones;  // x^(0 - m) b = x, with b = 1 and m = -1
  Lanes d = s[M - 1];    // the discrepancy of step 0
  int bound = 0;
  for (int j = 0; j < M; ++j) {
    const Lanes grow = d & e[bits - 1];
    Lanes carry = grow;  // J += grow
    for (int i = 0; i < bits; ++i) {
      const Lanes t = jumps[i] & carry;
      jumps[i] ^= carry;
      carry = t;
    }
    // e = ~e where L grows, e - 1 elsewhere.
    Lanes borrow = ~grow;
    for (int i = 0; i < bits; ++i) {
      const Lanes x = e[i];
      e[i] = x ^ (borrow | grow);
      borrow &= ~x;
    }
    if (j + 1 == M) break;
    bound = (j & 7) == 7 ? DegreeBound(e, bits, j + 1, live) : bound + 1;
    // c += d x^(j - m) b; where L grew the moving b becomes the old c; and
    // the next discrepancy, sum of c_h s_(j + 1 - h), from the new c.
    Lanes* b = moving + M - j;
    const Lanes* next = s + M - 2 - j;  // next[h] = s_(j + 1 - h)
    Lanes acc = zero;
#pragma GCC unroll 4
    for (int h = 0; h <= bound; ++h) {
      const Lanes ch = c[h], bh = b[h];
      const Lanes cn = ch ^ (d & bh);
      c[h] = cn;
      b[h] = bh ^ (grow & (ch ^ bh));
      acc ^= cn & next[h];
    }
    d = acc;
  }
}

// The same code built twice: for AVX2 (one instruction per 256-bit word)
// and for any x86-64 (two SSE2 instructions per word).
QV_AVX2_TARGET void SlicedBerlekampMasseyAvx2(const Lanes* s, int M, int bits, const Lanes* live, Lanes* c,
                                              Lanes* moving, Lanes* e, Lanes* jumps) {
  SlicedBerlekampMasseyBody(s, M, bits, *live, c, moving, e, jumps);
}

void SlicedBerlekampMasseyPortable(const Lanes* s, int M, int bits, const Lanes* live, Lanes* c, Lanes* moving,
                                   Lanes* e, Lanes* jumps) {
  SlicedBerlekampMasseyBody(s, M, bits, *live, c, moving, e, jumps);
}

// Bits needed for 0 .. M.
int BitsFor(int M) {
  int bits = 1;
  while ((M >> bits) != 0) ++bits;
  return bits;
}

}  // namespace

std::vector<double> LinearComplexityClassProbabilities(int K, int M) {
  std::vector<double> p(static_cast<size_t>(K) + 1);
  const int h = K / 2;
  p[h] = 0.5;
  for (int j = 1; j < h; ++j) {
    p[h + j] = std::ldexp(1.0, -2 * j);
    p[h - j] = std::ldexp(1.0, -2 * j - 1);
  }
  p[K] = 1 / (3 * std::ldexp(1.0, K - 2));
  p[0] = 1 / (3 * std::ldexp(1.0, K - 1));
  // The published tails sum the law of L without end; L lies in 0 .. M, and
  // P(L = 0) = 2^-M, so each tail is off by 2^-M / 3: even M moves it from
  // the upper tail to the lower one, odd M the other way.
  const double cut = std::ldexp(1.0, -M) / 3;
  const double sign = (M % 2 == 0) ? 1.0 : -1.0;
  p[0] += sign * cut;
  p[K] -= sign * cut;
  return p;
}

LinearComplexityClassLaw::LinearComplexityClassLaw(int64_t N, int K, const double* p)
    : N_(N), K_(K), p_(p, p + K + 1) {
  // Whole weights 1 / p_i and their greatest common divisor.
  bool whole = true;
  int64_t g = 0;
  for (int i = 0; i <= K; ++i) {
    const double w = 1 / p[i];
    if (!(w < 0x1p40) || std::nearbyint(w) != w) {
      whole = false;
      break;
    }
    weight_.push_back(static_cast<int64_t>(w));
    g = std::gcd(g, weight_.back());
  }
  if (!whole) {
    weight_.clear();
    return;
  }
  step_ = g;
  base_ = static_cast<int64_t>((static_cast<unsigned __int128>(N) * N) / g);
  // The outcomes below X_MAX fill an ellipsoid: the K-ball of radius
  // sqrt(X_MAX) times N^(K/2) sqrt(prod p_i). Enumerated only when few, with
  // a lattice short enough to hold.
  const double r = std::sqrt(X_MAX);
  double lnVolume = K / 2.0 * std::log(M_PI) - LnGamma(K / 2.0 + 1) + K * std::log(r) + K / 2.0 * std::log(double(N));
  for (int i = 0; i <= K; ++i) lnVolume += 0.5 * std::log(p[i]);
  const double points = static_cast<double>(N) * X_MAX / static_cast<double>(g) + 2;
  int64_t wMax = 0;
  for (int64_t w : weight_) wMax = std::max(wMax, w);
  if (lnVolume > std::log(MAX_OUTCOMES) || points > static_cast<double>(MAX_POINTS) ||
      static_cast<double>(wMax) * static_cast<double>(N) * static_cast<double>(N) > 0x1p62)
    return;
  prob_.assign(static_cast<size_t>(points), 0.0);
  std::vector<double> lnFact(static_cast<size_t>(N) + 1, 0.0);
  for (int64_t k = 1; k <= N; ++k) lnFact[k] = lnFact[k - 1] + std::log(static_cast<double>(k));
  std::vector<double> lnP(K + 1), expected(K + 1);
  for (int i = 0; i <= K; ++i) {
    lnP[i] = std::log(p[i]);
    expected[i] = static_cast<double>(N) * p[i];
  }
  // The class of probability 1/2 (K / 2) takes what the others leave; the
  // others are walked from their mean outwards, each direction until the
  // statistic so far reaches X_MAX.
  const int last = K / 2;
  std::vector<int> order;
  for (int i = 0; i <= K; ++i)
    if (i != last) order.push_back(i);
  const double limit = X_MAX;
  auto walk = [&](auto&& self, size_t depth, int64_t left, double lnSoFar, double xSoFar, int64_t sSoFar) -> void {
    if (depth == order.size()) {
      const double d = static_cast<double>(left) - expected[last];
      const double x = xSoFar + d * d / expected[last];
      if (!(x < limit)) return;
      const int64_t S = sSoFar + weight_[last] * left * left;
      const int64_t k = S / step_ - base_;
      if (k < 0 || k >= static_cast<int64_t>(prob_.size())) return;
      prob_[k] += std::exp(lnFact[N] + lnSoFar - lnFact[left] + static_cast<double>(left) * lnP[last]);
      return;
    }
    const int c = order[depth];
    const int64_t mid = std::min<int64_t>(left, static_cast<int64_t>(std::llround(expected[c])));
    for (int dir = 0; dir < 2; ++dir) {
      for (int64_t o = dir == 0 ? mid : mid - 1; o >= 0 && o <= left; o += dir == 0 ? 1 : -1) {
        const double d = static_cast<double>(o) - expected[c];
        const double x = xSoFar + d * d / expected[c];
        if (!(x < limit)) break;
        self(self, depth + 1, left - o, lnSoFar - lnFact[o] + static_cast<double>(o) * lnP[c], x,
             sSoFar + weight_[c] * o * o);
      }
    }
  };
  walk(walk, 0, N, 0.0, 0.0, 0);
  // P(point > k), with what lies at X_MAX and beyond (1 less what was
  // enumerated) above every point.
  double total = 0;
  for (double v : prob_) total += v;
  above_.assign(prob_.size(), 0.0);
  double acc = std::max(0.0, 1 - total);
  for (size_t k = prob_.size(); k-- > 0;) {
    above_[k] = acc;
    acc += prob_[k];
  }
}

double LinearComplexityClassLaw::RandomisedPValue(const uint64_t* O, double u) const {
  double x = 0;
  for (int i = 0; i <= K_; ++i) {
    const double e = static_cast<double>(N_) * p_[i];
    const double d = static_cast<double>(O[i]) - e;
    x += d * d / e;
  }
  if (Exact() && x < X_MAX) {
    int64_t S = 0;
    for (int i = 0; i <= K_; ++i) S += weight_[i] * static_cast<int64_t>(O[i] * O[i]);
    const int64_t k = S / step_ - base_;
    if (k >= 0 && k < static_cast<int64_t>(prob_.size()) && prob_[k] > 0)
      return ::RandomisedPValue(std::min(above_[k], 1.0), std::min(above_[k] + prob_[k], 1.0), u);
  }
  // The lattice's step: g / N (1 / N where the weights are not whole).
  const double h = static_cast<double>(step_) / static_cast<double>(N_);
  return LatticeChiSquarePValue(K_, x, h, u);
}

LINCPLX::LINCPLX(bool useAvx2) : avx2(useAvx2) {
  const uint32_t n = seqLen;
  // Block length, optionally the one of [len, 1.2 len) that leaves the
  // smallest remainder.
  int M = std::max(liCoLen, 1);
  if (liCoOptlen) {
    uint32_t best = n % static_cast<uint32_t>(M);
    for (int64_t m = M + 1; best != 0 && static_cast<double>(m) < 1.2 * liCoLen; ++m) {
      const uint32_t r = n % static_cast<uint32_t>(m);
      if (r < best) {
        best = r;
        M = static_cast<int>(m);
      }
    }
  }
  blockLen = M;

  // Block count, limited to N_k = 15 * 2^(2k - 1) when k is set.
  int64_t N = n / static_cast<uint32_t>(M);
  if (liCoK != 0) {
    const int64_t Nk = 15 * (int64_t(1) << (liCoK - 1));
    if (static_cast<double>(n) > static_cast<double>(Nk) * M) {
      N = Nk;
      AppendLog(wxString::Format("Linear complexity test: sequence length truncated to %u bits\n\n",
                                 static_cast<unsigned>(Nk * M)));
    }
  }
  blockCount = static_cast<int>(N);

  // Classes: the largest even K for which N / (3 * 2^(K - 1)) >= 5, capped
  // where the block length would leave classes that T cannot reach (T is
  // at most about M / 2 away from 0, so K <= 2 floor(M / 2)).
  classCount = 0;
  for (int K = 2; K <= 2 * (M / 2) && K <= 62; K += 2) {
    if (static_cast<double>(N) / (3 * std::ldexp(1.0, K - 1)) < 5) break;
    classCount = K;
  }
  if (classCount > 0) {
    const std::vector<double> p = LinearComplexityClassProbabilities(classCount, M);
    classProb = new double[classCount + 1];
    std::copy(p.begin(), p.end(), classProb);
    classLaw_ = LinearComplexityClassLaw(N, classCount, classProb);
    classExpected_.resize(static_cast<size_t>(classCount) + 1);
    for (int i = 0; i <= classCount; ++i) classExpected_[i] = static_cast<double>(N) * classProb[i];
  }

  // Moments of L and J for a random M-bit block.
  const int r = M % 2;
  const double D = std::ldexp(1.0, -M);
  parity = r ? -1 : 1;
  lenMean = M / 2.0 + (9.0 + (r ? 1 : -1)) / 36.0 - (M / 3.0 + 2.0 / 9.0) * D;
  jumpMean = M / 4.0 + (4.0 + r) / 12.0 - D / 3;
  jumpVar = M / 8.0 - (2.0 - r) / (9.0 - r) + M * D / 6 + (6.0 + r) * D / 18 - D * D / 9;

  // Work arrays for the run: the reversed block and three polynomials, with
  // room for a shifted polynomial and the zero words a window reads past
  // the block's first bit; one set per sub-thread. Each job takes about as
  // many blocks, a few jobs per sub-thread so that they end together.
  // Whole groups of SLICED_LANES blocks, and a last one that holds fewer
  // when they are enough; the blocks left run one at a time.
  if (M <= SLICED_MAX_LEN) {
    slicedGroups = blockCount / SLICED_LANES;
    slicedBlocks = slicedGroups * SLICED_LANES;
    if (blockCount - slicedBlocks >= SlicedMinBlocks(M, avx2)) {
      ++slicedGroups;
      slicedBlocks = blockCount;
    }
  }
  const size_t words = static_cast<size_t>(M + 63) / 64;
  const int cpus = std::max(cpuCount, 1);
  serialJobs_ = std::min(blockCount - slicedBlocks, JOBS_PER_THREAD * cpus);
  jobCount = slicedGroups + serialJobs_;
  threadCount = std::min(cpus, jobCount);
  work_.resize(std::max(threadCount, 1));
  // e = 2 L - t - 1 lies in -M - 1 .. M - 1, J in 0 .. M.
  const size_t bits = static_cast<size_t>(BitsFor(M + 1) + 1);
  for (Workspace& w : work_) {
    for (auto* v : {&w.rev, &w.c, &w.b, &w.t, &w.window}) v->assign(2 * words + 4, 0);
    if (slicedGroups == 0) continue;
    w.bits.resize(static_cast<size_t>(M));
    w.poly.resize(static_cast<size_t>(M) + 1);
    w.moving.resize(static_cast<size_t>(M) + 2);
    w.excess.resize(bits);
    w.jumps.resize(bits);
  }
  lengths_.assign(static_cast<size_t>(std::max(blockCount, 0)), 0);
  jumps_.assign(lengths_.size(), 0);
  counts_.assign(static_cast<size_t>(classCount) + 1, 0);
  pool_.Create(threadCount);
  pool_.Start(Work, this);
}

LINCPLX::~LINCPLX() {
  // The sub-threads end before what they use is freed.
  pool_.End();
  delete[] classProb;
}

void LINCPLX::Work(void* context, int job, int thread) {
  auto* self = static_cast<LINCPLX*>(context);
  Workspace& work = self->work_[thread];
  if (job < self->slicedGroups) {
    const int first = job * SLICED_LANES;
    self->GroupComplexity(work, first, std::min(SLICED_LANES, self->slicedBlocks - first));
    return;
  }
  // The blocks after the groups, cut into serialJobs_ runs.
  const int64_t serial = self->blockCount - self->slicedBlocks, jobs = self->serialJobs_, k = job - self->slicedGroups;
  const int first = self->slicedBlocks + static_cast<int>(serial * k / jobs);
  const int last = self->slicedBlocks + static_cast<int>(serial * (k + 1) / jobs);
  const uint64_t M = static_cast<uint64_t>(self->blockLen);
  for (int i = first; i < last; ++i)
    self->lengths_[i] = self->BlockComplexity(work, static_cast<uint64_t>(i) * M, self->jumps_[i]);
}

void LINCPLX::GroupComplexity(Workspace& work, int first, int count) {
  const int M = blockLen;
  const int bits = static_cast<int>(work.excess.size());
  // The blocks' bits, bit-sliced: 64 blocks by 64 bits at a time read as
  // rows (bit x of row k is bit 64 q + x of block k) and transposed, so
  // that row x holds that bit of the 64 blocks. Lanes past count read 0.
  uint64_t rows[64];
  for (int sub = 0; sub < SLICED_LANES / 64; ++sub) {
    if (64 * sub >= count) {
      for (int x = 0; x < M; ++x) work.bits[x].lane[sub] = 0;
      continue;
    }
    for (int q = 0; 64 * q < M; ++q) {
      const int take = std::min(64, M - 64 * q);  // bits of the block from 64 q
      for (int k = 0; k < 64; ++k) {
        const int lane = 64 * sub + k;
        const uint64_t start = static_cast<uint64_t>(first + lane) * static_cast<uint64_t>(M) + 64 * q;
        if (lane >= count) rows[k] = 0;
        else if (take == 64) rows[k] = LsbFirst64(seqBits, start);
        else rows[k] = LsbFirst64(seqBits, start, take) & LowMask64(take);
      }
      TransposeBits64(rows);
      for (int x = 0; x < take; ++x) work.bits[M - 1 - 64 * q - x].lane[sub] = rows[x];
    }
  }
  SlicedWord live;
  for (int sub = 0; sub < SLICED_LANES / 64; ++sub) {
    const int inSub = std::clamp(count - 64 * sub, 0, 64);
    live.lane[sub] = LowMask64(inSub);
  }
  auto lanes = [](std::vector<SlicedWord>& v) { return reinterpret_cast<Lanes*>(v.data()); };
  const auto* liveLanes = reinterpret_cast<const Lanes*>(&live);
  if (avx2) {
    SlicedBerlekampMasseyAvx2(lanes(work.bits), M, bits, liveLanes, lanes(work.poly), lanes(work.moving),
                              lanes(work.excess), lanes(work.jumps));
  } else {
    SlicedBerlekampMasseyPortable(lanes(work.bits), M, bits, liveLanes, lanes(work.poly), lanes(work.moving),
                                  lanes(work.excess), lanes(work.jumps));
  }
  // Each lane's L (from e = 2 L - M - 1) and J out of their bit words.
  for (int k = 0; k < count; ++k) {
    int e = 0, J = 0;
    for (int i = 0; i < bits; ++i) {
      e |= static_cast<int>((work.excess[i].lane[k >> 6] >> (k & 63)) & 1) << i;
      J |= static_cast<int>((work.jumps[i].lane[k >> 6] >> (k & 63)) & 1) << i;
    }
    e -= (e >> (bits - 1) & 1) << bits;  // the sign
    const int L = (e + M + 1) / 2;
    lengths_[first + k] = L;
    jumps_[first + k] = J;
  }
}

int LINCPLX::BlockComplexity(Workspace& work, uint64_t start, int& jumps) const {
  const int M = blockLen;
  const int words = (M + 63) / 64;
  // rev bit x is block bit M - 1 - x, so the bits s_j, s_{j-1}, ... that
  // the discrepancy at j multiplies with c_0, c_1, ... start at bit
  // M - 1 - j of rev and run upwards; bits from M on are 0.
  for (int k = 0; k < words; ++k) {
    const int64_t p = int64_t(M) - 64 * int64_t(k + 1);
    if (p >= 0) {
      work.rev[k] = ReverseBits64(LsbFirst64(seqBits, start + static_cast<uint64_t>(p)));
    } else {
      const int count = M - 64 * k;  // 1 .. 63 bits: block bits 0 .. count - 1
      work.rev[k] = ReverseBits64(LsbFirst64(seqBits, start, count) & LowMask64(count)) >> (64 - count);
    }
  }
  std::fill(work.c.begin(), work.c.end(), 0);
  return BerlekampMassey(work.rev.data(), M, work.c.data(), work.b.data(), work.t.data(), work.window.data(), jumps);
}

void LINCPLX::RunTest() {
  const int M = blockLen, K = classCount, N = blockCount;
  const bool whole = pool_.RunAll(jobCount);
  subThreadCpuSeconds = pool_.CpuSeconds();
  // A failed event call (logged by the pool) costs this sequence only: its
  // rows are short.
  if (!whole) {
    AddResult(PVALUE_SHORT, "LCjmp_%d_%d", M, N);
    if (K > 0) AddResult(PVALUE_SHORT, "LClen_%d_%d", M, K);
    return;
  }
  std::fill(counts_.begin(), counts_.end(), 0);
  double xJump = 0;
  for (int i = 0; i < N; ++i) {
    const int J = jumps_[i], L = lengths_[i];
    const double d = J - jumpMean;
    xJump += d * d / jumpVar;
    if (K > 0) {
      const double T = parity * (L - lenMean) + 2.0 / 9.0;
      int index = static_cast<int>(T + K / 2 + 0.5);  // truncated towards zero
      index = std::clamp(index, 0, K);
      ++counts_[index];
    }
  }
  AddResult(JumpsJudged() ? IncompleteGammaQ(N / 2.0, xJump / 2) : PVALUE_SHORT, "LCjmp_%d_%d", M, N);
  if (K > 0) {
    // The class counts take few values: randomised over their atom, by the
    // exact law of the class counts where their outcomes are few.
    const double u = HashUniform(SampledSequenceHash(seqBits, seqLen, SequenceNumber()), LINCPLX_SALT);
    const double p = classLaw_.RandomisedPValue(counts_.data(), u);
    double x = 0;
    for (int i = 0; i <= K; ++i)
      x += DivergenceTerm(Divergence::Pearson, static_cast<double>(counts_[i]), classExpected_[i]);
    AddResult(SmallClassPValue(exact_, static_cast<uint64_t>(N), classExpected_, Divergence::Pearson, x, u, p),
              "LClen_%d_%d", M, K);
  }
}
