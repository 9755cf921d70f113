// The exact law of the AMLS block count: the number of bits the iterated von
// Neumann tree extracts from a block of B = L * 1024 random bits, for
// L = 1, 2, 4, 8 and 16.
//
// Build (from the repository root):
//   g++ -O3 -march=native -std=c++17 -pthread tools/reference/amls_block_law.cpp -o build/amls_block_law
// Run (about an hour on 3 threads of a busy machine, 1.4 GB at L = 16):
//   build/amls_block_law 3 battery/AmlsLawTable.cpp > tools/reference/amls_block_law.txt
//
// The law. A node of the tree takes its input in pairs: an unequal pair
// extracts a bit and sends 1 to the XOR child, an equal pair sends its value
// to the equal child and 0 to the XOR child; an odd last bit stays. So for
// an input of n fair bits the XOR child gets n / 2 fair bits, u of them 1
// (u = the unequal pairs = the bits extracted at the node), and the equal
// child, given the XOR child's input, n / 2 - u fair bits. The count of a
// node's subtree is u + the counts of the two subtrees, whose laws depend
// on their input lengths only; the XOR child's count must be taken jointly
// with the weight u of its input. With J(n)[c][w] the joint law of the
// count c of n fair bits and their weight w:
//   J(n)[c][w] = sum over u, c1, c2, w2 of J(n/2)[c1][u] J(n/2 - u)[c2][w2]
//                with c = u + c1 + c2 and w = u + 2 w2 (+ the odd bit).
// A block of B = 2^D bits never reaches past the tree's B - 1 nodes (the
// inputs at depth D are at most one bit long), so the tree's depth limit
// does not enter, and the block's last pair extracts nothing only when the
// block is constant (probability 2^(1 - B)), so the continuation past the
// block's end does not enter either (tools/reference/amls_block_law.py
// checks both by enumeration). The root's law is the marginal of J(B) in c,
// made from J(B/2) and the marginals of J(e), e <= B/2.
//
// Every term is a product of probabilities, so the sums lose no relative
// precision in the tails; entries below 1e-35 are dropped, which changes
// the stored probabilities (all above 1e-30) by up to 4e-5 of themselves
// at 1e-30 and by less than 1e-9 from 1e-24 on (tools/reference/amls_block_law.py).
// At L = 16 the intermediate joint laws are stored as floats to fit in
// memory: the law's mass then falls 1.3e-8 short of 1, nearly evenly over
// the counts (at L = 4 float storage leaves the mass 8.8e-9 short and every
// probability within 1.7e-8 of itself in double precision).
//
// Output: the table source (the count laws from the first count with
// probability at least 1e-30 to the last, and the mass beyond each end) and
// on stdout each law's mean, variance, skewness and excess kurtosis against
// the mean and variance of the test's table.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double DROP = 1e-35;   // entries of the joint laws kept from here on
constexpr double STORE = 1e-30;  // probabilities of the root law written out

// The joint law of (count, weight) of n fair bits, by rows of equal weight.
template <class Store>
struct Joint {
  int wlo = 0;                // weight of the first row
  std::vector<int> clo, len;  // per row: first count, number of counts
  std::vector<size_t> off;    // per row: offset in v
  std::vector<Store> v;
};

// The marginal law of the count of n fair bits.
struct Marginal {
  int lo = 0;
  std::vector<double> p;
};

template <class Store>
class Recursion {
 public:
  explicit Recursion(int B) : B_(B), joint_(B / 2 + 1), marginal_(B / 2 + 1) {}

  std::vector<double> RootLaw(int threads, int& first) {
    Joint1(0);
    Joint1(1);
    // J(n) for n <= B/4, level by level (J(n) needs J(m) for m <= n/2 only).
    for (int lo = 2; lo <= B_ / 4; lo *= 2) Parallel(lo, std::min(2 * lo - 1, B_ / 4), threads, [this](int n) { Joint1(n); });
    Joint1(B_ / 2);
    Marginal1(0);
    Marginal1(1);
    for (int lo = 2; lo <= B_ / 2; lo *= 2)
      Parallel(lo, std::min(2 * lo - 1, B_ / 2), threads, [this](int n) { Marginal1(n); });
    std::vector<double> root;
    MarginalOf(B_, root, first);
    return root;
  }

 private:
  template <class Fn>
  static void Parallel(int lo, int hi, int threads, Fn fn) {
    std::atomic<int> next(lo);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        for (int n; (n = next.fetch_add(1)) <= hi;) fn(n);
      });
    for (auto& t : pool) t.join();
  }

  void Joint1(int n) {
    Joint<Store>& r = joint_[n];
    if (n <= 1) {
      r.wlo = 0;
      for (int w = 0; w <= n; ++w) {
        r.clo.push_back(0);
        r.len.push_back(1);
        r.off.push_back(r.v.size());
        r.v.push_back(static_cast<Store>(n ? 0.5 : 1.0));
      }
      return;
    }
    const int p = n / 2, odd = n % 2, nc = n + 1;
    std::vector<double> d(size_t(nc) * (n + 1), 0.0);  // d[w * nc + c]
    const Joint<Store>& A = joint_[p];
    const double half = odd ? 0.5 : 1.0;
    for (size_t ia = 0; ia < A.len.size(); ++ia) {
      const int u = A.wlo + static_cast<int>(ia);
      const Joint<Store>& E = joint_[p - u];
      for (size_t je = 0; je < E.len.size(); ++je) {
        const int w2 = E.wlo + static_cast<int>(je);
        const Store* er = &E.v[E.off[je]];
        const int elen = E.len[je];
        double* out = &d[size_t(u + 2 * w2) * nc + u + A.clo[ia] + E.clo[je]];
        for (int i = 0; i < A.len[ia]; ++i) {
          const double a = double(A.v[A.off[ia] + i]) * half;
          double* o = out + i;
          for (int k = 0; k < elen; ++k) o[k] += a * double(er[k]);
        }
      }
    }
    if (odd)  // the odd bit adds 0 or 1 to the weight
      for (int w = n; w >= 1; --w)
        for (int c = 0; c < nc; ++c) d[size_t(w) * nc + c] += d[size_t(w - 1) * nc + c];
    // Rows trimmed to their entries of at least DROP.
    int first = -1, last = -1;
    for (int w = 0; w <= n; ++w) {
      const double* row = &d[size_t(w) * nc];
      if (std::any_of(row, row + nc, [](double x) { return x >= DROP; })) {
        if (first < 0) first = w;
        last = w;
      }
    }
    r.wlo = first;
    for (int w = first; w <= last; ++w) {
      const double* row = &d[size_t(w) * nc];
      int a = 0, b = nc - 1;
      while (a <= b && row[a] < DROP) ++a;
      while (b >= a && row[b] < DROP) --b;
      r.clo.push_back(a);
      r.len.push_back(std::max(0, b - a + 1));
      r.off.push_back(r.v.size());
      for (int c = a; c <= b; ++c) r.v.push_back(static_cast<Store>(row[c]));
    }
  }

  // The count's law of n fair bits: XOR child J(n/2), equal child's
  // marginal of length n/2 - u.
  void MarginalOf(int n, std::vector<double>& out, int& first) {
    const int p = n / 2;
    std::vector<double> d(n + 1, 0.0);
    const Joint<Store>& A = joint_[p];
    for (size_t ia = 0; ia < A.len.size(); ++ia) {
      const int u = A.wlo + static_cast<int>(ia);
      const Marginal& E = marginal_[p - u];
      for (int i = 0; i < A.len[ia]; ++i) {
        const double a = double(A.v[A.off[ia] + i]);
        double* o = &d[u + A.clo[ia] + i + E.lo];
        for (size_t k = 0; k < E.p.size(); ++k) o[k] += a * E.p[k];
      }
    }
    int a = 0, b = n;
    while (a <= b && d[a] < DROP) ++a;
    while (b >= a && d[b] < DROP) --b;
    first = a;
    out.assign(d.begin() + a, d.begin() + b + 1);
  }

  void Marginal1(int n) {
    if (n <= 1) {
      marginal_[n].lo = 0;
      marginal_[n].p = {1.0};
      return;
    }
    MarginalOf(n, marginal_[n].p, marginal_[n].lo);
  }

  int B_;
  std::vector<Joint<Store>> joint_;
  std::vector<Marginal> marginal_;
};

// Mean and variance of the test's table (battery/AMLS.cpp).
const double TABLE_MEAN[5] = {884.719564, 1820.68385, 3725.93029, 7590.69212, 15408.1471};
const double TABLE_VARIANCE[5] = {60.4156, 98.7412, 160.152, 257.942, 414.444};

struct Shape {
  double mean, variance, skewness, excess;
};

Shape Moments(const std::vector<double>& p, int first) {
  long double s0 = 0, s1 = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    s0 += p[k];
    s1 += p[k] * (first + static_cast<long double>(k));
  }
  const long double mu = s1 / s0;
  long double m2 = 0, m3 = 0, m4 = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    const long double d = first + static_cast<long double>(k) - mu;
    m2 += p[k] * d * d;
    m3 += p[k] * d * d * d;
    m4 += p[k] * d * d * d * d;
  }
  m2 /= s0;
  m3 /= s0;
  m4 /= s0;
  return {double(mu), double(m2), double(m3 / powl(m2, 1.5)), double(m4 / (m2 * m2) - 3)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: amls_block_law THREADS TABLE_SOURCE\n");
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  FILE* table = std::fopen(argv[2], "w");
  if (!table) return 1;
  std::printf("# amls_block_law %s %s\n", argv[1], argv[2]);
  std::printf("# L  first last  mean (table mean)  variance (table variance)  skewness  excess kurtosis  mass  seconds\n");
  std::fprintf(table,
               "// Made by tools/reference/amls_block_law.cpp; do not edit.\n"
               "#include \"battery/AmlsLaw.h\"\n\nnamespace {\n\n");
  const int lengths[5] = {1, 2, 4, 8, 16};
  std::string rows;
  for (int e = 0; e < 5; ++e) {
    const int L = lengths[e], B = 1024 * L;
    const auto begin = std::chrono::steady_clock::now();
    int first = 0;
    std::vector<double> law = L <= 8 ? Recursion<double>(B).RootLaw(threads, first)
                                     : Recursion<float>(B).RootLaw(threads, first);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const Shape shape = Moments(law, first);
    double mass = 0;
    for (double x : law) mass += x;
    size_t a = 0, b = law.size() - 1;
    while (law[a] < STORE) ++a;
    while (law[b] < STORE) --b;
    double below = 0, above = 0;
    for (size_t k = 0; k < a; ++k) below += law[k];
    for (size_t k = b + 1; k < law.size(); ++k) above += law[k];
    std::printf("%d %d %d  %.6f (%.6f)  %.5f (%.5f)  %.6f  %.6f  %.17g  %.0f\n", L, first, first + int(law.size()) - 1,
                shape.mean, TABLE_MEAN[e], shape.variance, TABLE_VARIANCE[e], shape.skewness,
                shape.excess, mass, seconds);
    std::fflush(stdout);
    std::fprintf(table, "// P(count = %d + i) for a block of %d kbit.\nconst double COUNT_%d[%zu] = {\n", first + int(a), L,
                 L, b - a + 1);
    for (size_t k = a; k <= b; ++k) std::fprintf(table, "    %.17g,\n", law[k]);
    std::fprintf(table, "};\n\n");
    char row[200];
    std::snprintf(row, sizeof row, "    {%d, %d, %zu, %.3g, %.3g, COUNT_%d},\n", L, first + int(a), b - a + 1, below, above, L);
    rows += row;
  }
  std::fprintf(table, "}  // namespace\n\nconst AmlsCountTable AMLS_COUNT_TABLES[AMLS_COUNT_TABLE_ROWS] = {\n%s};\n",
               rows.c_str());
  std::fclose(table);
  return 0;
}
