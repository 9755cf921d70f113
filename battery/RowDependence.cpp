#include "battery/RowDependence.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

#include "battery/GofStatistics.h"
#include "battery/PValueTests.h"
#include "battery/RunState.h"
#include "battery/Xoshiro256.h"

// The normal score of a KS p-value (column 0) and of an AD p-value (column
// 1) of 1,000 uniform values, to second order on the Legendre components
// 1 .. 6 (tools/reference/gof_row_dependence.txt, standard error 0.003);
// off the diagonal the measured coefficient divided by sqrt 2. Entries within
// that error of 0 are 0: all of AD's off its diagonal (A^2 is a sum of
// squared components), and KS's but those of components two apart (the
// reflection u -> 1 - u, which leaves the KS distance as it is, turns z_j
// into (-1)^j z_j, so the coefficients of j + l odd vanish; those four
// apart are within the error).
const double ROW_DEPENDENCE_C[2][ROW_DEPENDENCE_COMPONENTS][ROW_DEPENDENCE_COMPONENTS] = {
    {{0.70878, 0, -0.14596 / M_SQRT2, 0, 0, 0},
     {0, 0.30348, 0, -0.13350 / M_SQRT2, 0, 0},
     {-0.14596 / M_SQRT2, 0, 0.17112, 0, -0.10321 / M_SQRT2, 0},
     {0, -0.13350 / M_SQRT2, 0, 0.11957, 0, -0.07814 / M_SQRT2},
     {0, 0, -0.10321 / M_SQRT2, 0, 0.09026, 0},
     {0, 0, 0, -0.07814 / M_SQRT2, 0, 0.07223}},
    {{0.76593, 0, 0, 0, 0, 0},
     {0, 0.37000, 0, 0, 0, 0},
     {0, 0, 0.21986, 0, 0, 0},
     {0, 0, 0, 0.14527, 0, 0},
     {0, 0, 0, 0, 0.10194, 0},
     {0, 0, 0, 0, 0, 0.07519}},
};

namespace {

constexpr int J = ROW_DEPENDENCE_COMPONENTS;
// Rows per block of the pairwise sums, and the block's components.
constexpr int BLOCK = 8;
constexpr int WIDTH = BLOCK * J;
// A pair keeps a correlation of its own when its q lies this many of its
// noise's standard deviations above 0, and above STRONG_LEAST: weaker
// pairs add to the common correlation (their squares, which only pairs of
// their own would add, are below 4e-4 each).
constexpr double STRONG = 8;
constexpr double STRONG_LEAST = 0.02;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QV_VECTOR_CLONES
#endif

// sum over s of a[s][i] b[s][j] for i, j < WIDTH: the cross sums of two
// blocks' components over `count` sequences.
QV_VECTOR_CLONES void BlockSums(const float* a, const float* b, int count, double* sums) {
  constexpr int CHUNK = 256;  // single-precision sums of at most this many products
  for (int from = 0; from < count; from += CHUNK) {
    float acc[WIDTH][WIDTH] = {};
    const int to = std::min(count, from + CHUNK);
    for (int s = from; s < to; ++s) {
      const float* x = a + static_cast<size_t>(s) * WIDTH;
      const float* y = b + static_cast<size_t>(s) * WIDTH;
      for (int i = 0; i < WIDTH; ++i) {
        const float xi = x[i];
        for (int j = 0; j < WIDTH; ++j) acc[i][j] += xi * y[j];
      }
    }
    for (int i = 0; i < WIDTH; ++i)
      for (int j = 0; j < WIDTH; ++j) sums[i * WIDTH + j] += acc[i][j];
  }
}

double SecondOrderShare(int column) {
  double s2 = 0;
  for (int a = 0; a < J; ++a)
    for (int b = 0; b < J; ++b) s2 += ROW_DEPENDENCE_C[column][a][b] * ROW_DEPENDENCE_C[column][a][b];
  return s2;
}

double Trace(int column) {
  double t = 0;
  for (int a = 0; a < J; ++a) t += ROW_DEPENDENCE_C[column][a][a];
  return t;
}

// tr(C rho C rho'), rho the cross-correlations of two rows' components.
double SecondOrder(int column, const double* rho) {
  const auto& c = ROW_DEPENDENCE_C[column];
  double crho[J][J] = {}, crhoc[J][J] = {};
  for (int a = 0; a < J; ++a)
    for (int b = 0; b < J; ++b)
      for (int k = 0; k < J; ++k) crho[a][b] += c[a][k] * rho[k * J + b];
  for (int a = 0; a < J; ++a)
    for (int b = 0; b < J; ++b)
      for (int k = 0; k < J; ++k) crhoc[a][b] += crho[a][k] * c[k][b];
  double q = 0;
  for (int a = 0; a < J; ++a)
    for (int d = 0; d < J; ++d) q += crhoc[a][d] * rho[a * J + d];
  return q;
}

// <C, within>: C against the sample correlations of one row's own
// components. For two independent rows standardised over S sequences,
// E[tr(C rho C rho')] is exactly <C, within_1> <C, within_2> / (S - 1) on
// average (the population of each row's sample correlations): the noise
// taken off each pair. Within a row the components are uncorrelated, but
// their sample correlations are not centred on 0 (about -0.12 between the
// first and the third at 50 sequences), which KS's off-diagonal
// coefficients would see.
double NoiseFactor(int column, const double* within) {
  double t = 0;
  for (int a = 0; a < J; ++a)
    for (int b = 0; b < J; ++b) t += ROW_DEPENDENCE_C[column][a][b] * within[a * J + b];
  return t;
}

double FromSecondOrder(int column, double q) {
  const double s2 = SecondOrderShare(column);
  return std::clamp(q + (1 - s2) / (s2 * s2) * q * std::fabs(q), -0.999, 0.999);
}

// sqrt(2j + 1) P_j(x) for j = 1 .. J.
void Components(double u, float* out) {
  const double x = 2 * std::clamp(u, 0.0, 1.0) - 1;
  double p0 = 1, p1 = x;
  out[0] = static_cast<float>(std::sqrt(3.0) * x);
  for (int j = 1; j < J; ++j) {
    const double p2 = ((2 * j + 1) * x * p1 - j * p0) / (j + 1);
    p0 = p1;
    p1 = p2;
    out[j] = static_cast<float>(std::sqrt(2.0 * (j + 1) + 1) * p1);
  }
}

// Runs job(i) for i = 0 .. count - 1 on `threads` threads.
template <typename Job>
void ForEachJob(int count, int threads, Job job) {
  std::atomic<int> next{0};
  auto work = [&]() {
    for (int i; (i = next.fetch_add(1)) < count;) job(i);
  };
  threads = std::max(1, std::min(threads, count));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace

double PairCorrelation(int column, const double* rho, double sequences) {
  const double t = Trace(column);
  return FromSecondOrder(column, SecondOrder(column, rho) - t * t / (sequences - 1));
}

RowDependence EstimateRowDependence(const double* values, int rowCount, int sequences, const std::vector<int>& rows,
                                    int threads) {
  RowDependence dependence;
  const int n = static_cast<int>(rows.size());
  dependence.sequences = std::min(sequences, ROW_DEPENDENCE_SEQUENCES);
  if (sequences < ROW_DEPENDENCE_MIN_SEQUENCES || n < 2) return dependence;
  const int count = dependence.sequences;
  const int blocks = (n + BLOCK - 1) / BLOCK;

  // Each block's components, sequence by sequence, and each row's count of
  // valid values (an invalid value adds nothing).
  std::vector<float> components(static_cast<size_t>(blocks) * count * WIDTH, 0.0f);
  std::vector<int> valid(n, 0);
  const auto at = [&](int i, int s) {
    return &components[(static_cast<size_t>(i / BLOCK) * count + s) * WIDTH + (i % BLOCK) * J];
  };
  const auto value = [&](int i, int s) { return values[static_cast<size_t>(s) * rowCount + rows[i]]; };
  for (int s = 0; s < count; ++s)
    for (int i = 0; i < n; ++i) {
      if (!(value(i, s) > -1)) continue;
      ++valid[i];
      Components(value(i, s), at(i, s));
    }
  std::vector<double> noise[2];
  for (auto& v : noise) v.assign(n, 0.0);
  // Standardised by the row's own mean and spread (0 and 1 under the null):
  // the rows of a source that fails have components far from 0, whose
  // products would pass for dependence. A component that does not vary
  // carries none.
  for (int i = 0; i < n; ++i) {
    if (valid[i] < 2) continue;
    double sum[J] = {}, squares[J] = {};
    for (int s = 0; s < count; ++s)
      for (int j = 0; j < J; ++j) sum[j] += at(i, s)[j], squares[j] += static_cast<double>(at(i, s)[j]) * at(i, s)[j];
    double mean[J], scale[J];
    for (int j = 0; j < J; ++j) {
      mean[j] = sum[j] / valid[i];
      const double variance = squares[j] / valid[i] - mean[j] * mean[j];
      scale[j] = variance > 1e-9 ? 1 / std::sqrt(variance) : 0;
    }
    for (int s = 0; s < count; ++s)
      if (value(i, s) > -1)
        for (int j = 0; j < J; ++j) at(i, s)[j] = static_cast<float>((at(i, s)[j] - mean[j]) * scale[j]);
    double within[J * J] = {};
    for (int s = 0; s < count; ++s)
      for (int a = 0; a < J; ++a)
        for (int b = 0; b < J; ++b) within[a * J + b] += static_cast<double>(at(i, s)[a]) * at(i, s)[b] / valid[i];
    for (int c = 0; c < 2; ++c) noise[c][i] = NoiseFactor(c, within);
  }

  // Every pair's second-order correlation, block pair by block pair.
  std::vector<float> q[2];
  for (auto& v : q) v.assign(static_cast<size_t>(n) * n, 0.0f);
  std::vector<std::pair<int, int>> blockPairs;
  for (int a = 0; a < blocks; ++a)
    for (int b = a; b < blocks; ++b) blockPairs.push_back({a, b});
  ForEachJob(static_cast<int>(blockPairs.size()), threads, [&](int job) {
    const int a = blockPairs[job].first, b = blockPairs[job].second;
    std::vector<double> sums(WIDTH * WIDTH, 0.0);
    BlockSums(&components[static_cast<size_t>(a) * count * WIDTH], &components[static_cast<size_t>(b) * count * WIDTH],
              count, sums.data());
    double rho[J * J];
    for (int i = a * BLOCK; i < std::min(n, (a + 1) * BLOCK); ++i)
      for (int k = std::max(i + 1, b * BLOCK); k < std::min(n, (b + 1) * BLOCK); ++k) {
        const double pairCount = std::sqrt(static_cast<double>(valid[i]) * valid[k]);
        if (pairCount < 2) continue;
        for (int x = 0; x < J; ++x)
          for (int y = 0; y < J; ++y)
            rho[x * J + y] = sums[((i % BLOCK) * J + x) * WIDTH + (k % BLOCK) * J + y] / pairCount;
        for (int c = 0; c < 2; ++c)
          q[c][static_cast<size_t>(i) * n + k] =
              static_cast<float>(SecondOrder(c, rho) - noise[c][i] * noise[c][k] / (pairCount - 1));
      }
  });

  // Pairs whose q stands out of its noise (standard deviation sqrt(2) s2 / S
  // for independent rows) keep their own correlation; the others' q, summed,
  // is shared by all pairs.
  for (int c = 0; c < 2; ++c) {
    const double s2 = SecondOrderShare(c);
    double weak = 0;
    for (int i = 0; i < n; ++i)
      for (int k = i + 1; k < n; ++k) {
        const double qik = q[c][static_cast<size_t>(i) * n + k];
        const double pairCount = std::sqrt(static_cast<double>(valid[i]) * valid[k]);
        if (pairCount >= 2 && qik > std::max(STRONG_LEAST, STRONG * M_SQRT2 * s2 / pairCount))
          dependence.column[c].strong.push_back({i, k, FromSecondOrder(c, qik)});
        else
          weak += qik;
      }
    dependence.column[c].common = std::clamp(weak / (0.5 * n * (n - 1.0)), 0.0, 0.999);
  }
  dependence.sound = true;
  return dependence;
}

namespace {

// Standard normals from xoshiro256** seeded through splitmix64.
class Random {
 public:
  explicit Random(uint64_t seed) : generator_(seed) {}
  // A uniform in (0, 1).
  double Uniform() { return (static_cast<double>(generator_.Next() >> 11) + 0.5) * 0x1.0p-53; }

  // A standard normal: Marsaglia and Tsang's ziggurat (2000) on 128 strips,
  // the strip from 7 bits of a 64-bit draw and the abscissa from 32 others.
  double Normal() {
    const Ziggurat& z = Table();
    for (;;) {
      const uint64_t u = generator_.Next();
      const int strip = static_cast<int>(u & 127);
      const int32_t h = static_cast<int32_t>(u >> 32);
      const double x = h * z.w[strip];
      if (std::llabs(h) < z.k[strip]) return x;
      if (strip == 0) {
        // The base strip's tail beyond r.
        double t, y;
        do {
          t = -std::log(Uniform()) / Ziggurat::R;
          y = -std::log(Uniform());
        } while (y + y < t * t);
        return h > 0 ? Ziggurat::R + t : -Ziggurat::R - t;
      }
      if (z.f[strip] + Uniform() * (z.f[strip - 1] - z.f[strip]) < std::exp(-0.5 * x * x)) return x;
    }
  }

 private:
  struct Ziggurat {
    static constexpr double R = 3.442619855899;       // the base strip's edge
    static constexpr double V = 9.91256303526217e-3;  // each strip's area
    int64_t k[128];
    double w[128], f[128];
    Ziggurat() {
      const double m = 2147483648.0;
      double d = R, t = R;
      const double q = V / std::exp(-0.5 * d * d);
      k[0] = static_cast<int64_t>(d / q * m);
      k[1] = 0;
      w[0] = q / m;
      w[127] = d / m;
      f[0] = 1;
      f[127] = std::exp(-0.5 * d * d);
      for (int i = 126; i >= 1; --i) {
        d = std::sqrt(-2 * std::log(V / d + std::exp(-0.5 * d * d)));
        k[i + 1] = static_cast<int64_t>(d / t * m);
        t = d;
        f[i] = std::exp(-0.5 * d * d);
        w[i] = d / m;
      }
    }
  };
  static const Ziggurat& Table() {
    static const Ziggurat table;
    return table;
  }
  Xoshiro256 generator_;
};

// A group of rows joined by pairs of their own correlation, with the lower
// triangular factor of those rows' correlation beyond the common one.
struct Group {
  std::vector<int> rows;
  std::vector<double> factor;  // size x size, row-major
};

// Cholesky factor of the m x m matrix a; false when it is not positive
// definite.
bool Cholesky(std::vector<double> a, int m, std::vector<double>* factor) {
  for (int j = 0; j < m; ++j) {
    double d = a[j * m + j];
    for (int k = 0; k < j; ++k) d -= a[j * m + k] * a[j * m + k];
    if (!(d > 1e-12)) return false;
    d = std::sqrt(d);
    a[j * m + j] = d;
    for (int i = j + 1; i < m; ++i) {
      double s = a[i * m + j];
      for (int k = 0; k < j; ++k) s -= a[i * m + k] * a[j * m + k];
      a[i * m + j] = s / d;
    }
    for (int k = j + 1; k < m; ++k) a[j * m + k] = 0;
  }
  *factor = std::move(a);
  return true;
}

std::vector<Group> Groups(const RowCorrelation& correlation, int n) {
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (const RowCorrelation::Pair& p : correlation.strong) parent[root(p.a)] = root(p.b);
  std::vector<int> index(n, -1);
  std::vector<Group> groups;
  for (int i = 0; i < n; ++i) {
    const int r = root(i);
    if (index[r] < 0) {
      index[r] = static_cast<int>(groups.size());
      groups.emplace_back();
    }
    groups[index[r]].rows.push_back(i);
  }
  std::vector<int> position(n);
  for (const Group& g : groups)
    for (size_t k = 0; k < g.rows.size(); ++k) position[g.rows[k]] = static_cast<int>(k);
  std::vector<std::vector<double>> matrices(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    const int m = static_cast<int>(groups[g].rows.size());
    matrices[g].assign(static_cast<size_t>(m) * m, 0.0);
    for (int k = 0; k < m; ++k) matrices[g][k * m + k] = 1;
  }
  // Beyond the common correlation c: (rho - c) / (1 - c).
  const double c = correlation.common;
  for (const RowCorrelation::Pair& p : correlation.strong) {
    std::vector<double>& a = matrices[index[root(p.a)]];
    const int m = static_cast<int>(groups[index[root(p.a)]].rows.size());
    const double v = (p.rho - c) / (1 - c);
    a[position[p.a] * m + position[p.b]] = a[position[p.b] * m + position[p.a]] = v;
  }
  // A matrix that the pairs' separate estimates leave indefinite is drawn
  // towards the identity until it is not.
  for (size_t g = 0; g < groups.size(); ++g) {
    const int m = static_cast<int>(groups[g].rows.size());
    if (m == 1) continue;
    for (double shrink = 1; shrink > 0; shrink -= 0.05) {
      std::vector<double> a = matrices[g];
      for (int i = 0; i < m; ++i)
        for (int k = 0; k < m; ++k)
          if (i != k) a[i * m + k] *= shrink;
      if (Cholesky(std::move(a), m, &groups[g].factor)) break;
    }
  }
  return groups;
}

// Sorts values in [0, 1] that are near uniform: a counting pass into as
// many buckets as values, then insertion within the few of each bucket.
void SortNearUniform(std::vector<double>& x, std::vector<double>& scratch, std::vector<int>& start) {
  const int n = static_cast<int>(x.size());
  start.assign(n + 1, 0);
  const auto bucket = [n](double v) { return std::min(n - 1, static_cast<int>(v * n)); };
  for (double v : x) ++start[bucket(v) + 1];
  for (int b = 0; b < n; ++b) start[b + 1] += start[b];
  scratch.resize(n);
  for (double v : x) scratch[start[bucket(v)]++] = v;
  for (int i = 1; i < n; ++i) {
    const double v = scratch[i];
    int j = i;
    for (; j > 0 && scratch[j - 1] > v; --j) scratch[j] = scratch[j - 1];
    scratch[j] = v;
  }
  x.swap(scratch);
}

// Simulated samples per chunk of work (a chunk's draws depend on its index
// only).
constexpr int CHUNK_SAMPLES = 250;
// The simulated samples that anchor the tail: at least this many at least
// as poor a fit, and ten times as many.
constexpr int TAIL_SAMPLES = 50;

}  // namespace

void ThirdLevelLaw::Simulate(const RowCorrelation& correlation, int n, int replicates, uint64_t seed, int threads) {
  n_ = n;
  for (auto& s : sorted_) s.clear();
  if (n < 2) return;
  const std::vector<Group> groups = Groups(correlation, n);
  // Two values have only the KS distance and the AD statistic.
  GofMedians medians;
  if (n >= 3 && !ComputeGofMedians(n, medians)) return;
  if (n >= 3) ShapiroWilkCoefficients(n);
  for (auto& s : sorted_) s.assign(replicates, 0.0);
  const double common = std::sqrt(correlation.common), own = std::sqrt(1 - correlation.common);
  const int chunks = (replicates + CHUNK_SAMPLES - 1) / CHUNK_SAMPLES;
  ForEachJob(chunks, threads, [&](int chunk) {
    Random random(seed * 0x100000001B3ull + static_cast<uint64_t>(chunk));
    std::vector<double> x(n), draws, scratch;
    std::vector<int> buckets;
    double statistics[THIRD_LEVEL_STATISTICS];
    for (int m = chunk * CHUNK_SAMPLES; m < std::min(replicates, (chunk + 1) * CHUNK_SAMPLES); ++m) {
      const double shared = common * random.Normal();
      for (const Group& g : groups) {
        const int size = static_cast<int>(g.rows.size());
        if (size == 1) {
          const double z = shared + own * random.Normal();
          x[g.rows[0]] = std::clamp(0.5 * std::erfc(-z * M_SQRT1_2), 1e-300, 1 - 0x1.0p-53);
          continue;
        }
        draws.resize(size);
        for (double& d : draws) d = random.Normal();
        for (int i = 0; i < size; ++i) {
          double w = 0;
          const double* f = &g.factor[static_cast<size_t>(i) * size];
          for (int k = 0; k <= i; ++k) w += f[k] * draws[k];
          const double z = shared + own * w;
          x[g.rows[i]] = std::clamp(0.5 * std::erfc(-z * M_SQRT1_2), 1e-300, 1 - 0x1.0p-53);
        }
      }
      SortNearUniform(x, scratch, buckets);
      if (n >= 3) {
        ComputeGofStatistics(x.data(), n, medians, statistics);
      } else {
        std::fill(statistics, statistics + GOF_STATISTICS, std::nan(""));
        statistics[GOF_KS] = std::max({x[0], 0.5 - x[0], x[1] - 0.5, 1 - x[1]});
        statistics[GOF_AD] = -2 - 0.5 * (std::log(x[0] * (1 - x[1])) + 3 * std::log(x[1] * (1 - x[0])));
      }
      statistics[THIRD_LEVEL_BINO] = ThresholdBinomialPSorted(x.data(), n);
      for (int k = 0; k < THIRD_LEVEL_STATISTICS; ++k) sorted_[k][m] = statistics[k];
    }
  });
  swCoefficients.clear();
  swCoefficients.shrink_to_fit();
  for (auto& s : sorted_) std::sort(s.begin(), s.end());
}

double ThirdLevelLaw::PValue(int k, double value, const std::function<double(double)>& independent) const {
  if (std::isnan(value) || !Ready()) return PVALUE_FAIL;
  const std::vector<double>& s = sorted_[k];
  const int m = static_cast<int>(s.size());
  // AV and Bino fit poorly when small, the others when large.
  const bool lower = k == GOF_AV || k == THIRD_LEVEL_BINO;
  const int poorer = lower ? static_cast<int>(std::upper_bound(s.begin(), s.end(), value) - s.begin())
                           : static_cast<int>(s.end() - std::lower_bound(s.begin(), s.end(), value));
  if (poorer >= TAIL_SAMPLES || m < 20 * TAIL_SAMPLES) return (poorer + 1.0) / (m + 1.0);
  // Beyond: a power of the independent rows' probability, through the
  // anchors at TAIL_SAMPLES and 10 TAIL_SAMPLES poorer samples.
  const double first = lower ? s[TAIL_SAMPLES - 1] : s[m - TAIL_SAMPLES];
  const double second = lower ? s[10 * TAIL_SAMPLES - 1] : s[m - 10 * TAIL_SAMPLES];
  const double share1 = (TAIL_SAMPLES + 1.0) / (m + 1.0), share2 = (10 * TAIL_SAMPLES + 1.0) / (m + 1.0);
  const double p1 = independent(first), p2 = independent(second), p = independent(value);
  if (!(p1 > 0)) return std::min(share1, std::max(0.0, p));
  double power = 1;
  if (p2 > p1) power = std::clamp(std::log(share2 / share1) / std::log(p2 / p1), 0.1, 2.0);
  return std::min(share1, share1 * std::pow(std::max(0.0, p) / p1, power));
}
