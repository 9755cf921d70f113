#include "battery/LINCPLX.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AmlsLincplxReference.h"
#include "GuardedSequence.h"
#include "LincplxBlocksReference.h"
#include "LincplxClassLawReference.h"
#include "NullLaw.h"
#include "SequenceFixture.h"
#include "battery/Bits.h"
#include "battery/Distributions.h"
#include "battery/Messages.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace {

std::string logText;
std::mutex logMutex;
// Lines may come from any thread.
void CatchLog(const wxString& text) {
  std::lock_guard<std::mutex> lock(logMutex);
  logText += text.ToStdString();
}

struct LinCplxFixture : SequenceFixture {
  void Params(int len, int optlen = 0, int k = 0) {
    liCoLen = len;
    liCoOptlen = optlen;
    liCoK = k;
  }
  void SetUp() override {
    logText.clear();
    previousLog = SetLogHandler(CatchLog);
  }
  void TearDown() override {
    SetLogHandler(previousLog);
    SequenceFixture::TearDown();
  }
  LogHandler previousLog = nullptr;
};

}  // namespace

TEST_F(LinCplxFixture, AgreesWithTheIndependentScript) {
  for (const LincplxRef& ref : LINCPLX_REF) {
    Xorshift(ref.seed, ref.n);
    Params(ref.len, ref.optlen, ref.k);
    LINCPLX test;
    EXPECT_EQ(test.blockLen, ref.M) << ref.seed;
    EXPECT_EQ(test.blockCount, ref.N) << ref.seed;
    EXPECT_EQ(test.classCount, ref.K) << ref.seed;
    const auto pairs = Run(test, SLOT_LINCPLX);
    ASSERT_EQ(pairs.size(), ref.K > 0 ? 2u : 1u) << ref.seed;
    EXPECT_EQ(pairs[0].label, "LCjmp_" + std::to_string(ref.M) + "_" + std::to_string(ref.N));
    if (test.JumpsJudged())
      EXPECT_NEAR(pairs[0].p, ref.pJump, 1e-9) << ref.seed;
    else
      EXPECT_EQ(pairs[0].p, PVALUE_SHORT) << ref.seed;
    if (ref.K > 0) {
      EXPECT_EQ(pairs[1].label, "LClen_" + std::to_string(ref.M) + "_" + std::to_string(ref.K));
      // The class chi-square's p-value is randomised between P(X > x) and
      // P(X >= x) of its law (tools/reference/lincplx_class_law.py), which
      // hold the chi-square law's p-value of x where that law is used.
      const LincplxSequenceRef* law = nullptr;
      for (const auto& s : LINCPLX_SEQUENCE_REF)
        if (s.seed == ref.seed) law = &s;
      ASSERT_NE(law, nullptr) << ref.seed;
      EXPECT_GE(pairs[1].p, law->law.greater - 1e-12) << ref.seed;
      EXPECT_LE(pairs[1].p, law->law.atLeast + 1e-12) << ref.seed;
      if (!law->law.exact) {
        EXPECT_GE(ref.pLen, law->law.greater) << ref.seed;
        EXPECT_LE(ref.pLen, law->law.atLeast) << ref.seed;
      }
    }
  }
}

TEST(LinCplxClassLaw, RandomisedOverTheExactLawsAtoms) {
  // Counts under the exact multinomial law (enumerated by the reference
  // script): u from 0 to 1 runs from P(X > x) to P(X >= x).
  for (const auto& ref : LINCPLX_CLASS_LAW_REF) {
    const std::vector<double> p = LinearComplexityClassProbabilities(ref.K, ref.M);
    const LinearComplexityClassLaw law(ref.N, ref.K, p.data());
    EXPECT_EQ(law.Exact(), ref.exact) << ref.N << " " << ref.O[0];
    const double lo = law.RandomisedPValue(ref.O, 0x1p-54), hi = law.RandomisedPValue(ref.O, 1 - 0x1p-54);
    EXPECT_NEAR(lo, ref.greater, 1e-12 + 1e-9 * ref.greater) << ref.N << " " << ref.O[0] << " " << ref.O[1];
    EXPECT_NEAR(hi, ref.atLeast, 1e-12 + 1e-9 * ref.atLeast) << ref.N << " " << ref.O[0] << " " << ref.O[1];
    const double mid = law.RandomisedPValue(ref.O, 0.5);
    EXPECT_NEAR(mid, (ref.greater + ref.atLeast) / 2, 1e-12 + 1e-9 * ref.atLeast);
  }
}

TEST_F(LinCplxFixture, TheBlocksSplitOverSubThreadsGiveWhatOneThreadGives) {
  Xorshift(91, 1u << 18);
  Params(500);
  LINCPLX pooled;
  EXPECT_EQ(pooled.SubThreads(), pooled.threadCount);
  // 524 blocks: two groups of 256, then 12 blocks one at a time.
  EXPECT_EQ(pooled.slicedGroups, 2);
  EXPECT_EQ(pooled.slicedBlocks, 512);
  EXPECT_EQ(pooled.jobCount, 2 + std::min(12, 4 * pooled.cpuCount));
  const auto pairs = ExpectTheSamePairsWithoutSubThreads(pooled, SLOT_LINCPLX);
  ASSERT_EQ(pairs.size(), 2u);
  if (pooled.threadCount == 0) return;
  ExpectAFailedSignalLosesOnlyThatSequence(pooled, SLOT_LINCPLX, 0, pairs);
}

// Textbook Berlekamp-Massey on the block of bits s (one byte a bit): its
// linear complexity L and the number J of steps where L changed.
std::pair<int, int> PlainBerlekampMassey(const std::vector<uint8_t>& s) {
  const int n = static_cast<int>(s.size());
  std::vector<uint8_t> c(n + 1), b(n + 1), t;
  c[0] = b[0] = 1;
  int L = 0, m = -1, J = 0;
  for (int j = 0; j < n; ++j) {
    int d = s[j];
    for (int h = 1; h <= L; ++h) d ^= c[h] & s[j - h];
    if (d == 0) continue;
    t = c;
    for (int h = 0; h + j - m <= n; ++h) c[h + j - m] ^= b[h];
    if (2 * L <= j) {
      L = j + 1 - L;
      m = j;
      b = t;
      ++J;
    }
  }
  return {L, J};
}

// The kernels the groups of blocks can run on here: the portable build,
// and the AVX2 build where the processor has it.
std::vector<bool> GroupKernels() {
  std::vector<bool> kernels{false};
  if (HasAvx2()) kernels.push_back(true);
  return kernels;
}

TEST_F(LinCplxFixture, BlockLengthsAndJumpsAgreeWithTheIndependentScript) {
  // The FNV-1a hash of L_0, J_0, L_1, J_1, ... (tools/reference/lincplx_blocks.py).
  for (const LincplxBlocksRef& ref : LINCPLX_BLOCKS_REF) {
    Xorshift(ref.seed, ref.n);
    Params(ref.len, ref.optlen);
    LINCPLX test;
    ASSERT_EQ(test.blockLen, ref.M) << ref.seed;
    ASSERT_EQ(test.blockCount, ref.N) << ref.seed;
    // The same groups on each build (one construction: its class law is
    // the costly part).
    for (bool avx2 : GroupKernels()) {
      test.avx2 = avx2;
      Run(test, SLOT_LINCPLX);
      uint64_t hash = 0xCBF29CE484222325ull;
      int64_t sumL = 0, sumJ = 0;
      for (int i = 0; i < ref.N; ++i) {
        sumL += test.Lengths()[i];
        sumJ += test.Jumps()[i];
        for (int v : {test.Lengths()[i], test.Jumps()[i]}) hash = (hash ^ static_cast<uint64_t>(v)) * 0x100000001B3ull;
      }
      EXPECT_EQ(sumL, ref.sumL) << ref.seed << " avx2 " << avx2;
      EXPECT_EQ(sumJ, ref.sumJ) << ref.seed << " avx2 " << avx2;
      EXPECT_EQ(hash, ref.hash) << ref.seed << " avx2 " << avx2;
    }
  }
}

TEST_F(LinCplxFixture, EveryBlockLengthAgreesWithAPlainBerlekampMassey) {
  // Every length up to 130 and the lengths around word edges and typical
  // settings, every other one on a sequence whose blocks are in turn
  // random, all zeros, zeros ending in a one, a period of 7 and random
  // again (the lowest and highest complexities and the longest polynomials
  // a group can hold), the others on random blocks only (a group's
  // polynomials only as long as random blocks make them), in one group of
  // the blocks on each build (or alone where
  // they are too few for a group on that build); with and without
  // "Optimize length". (Whole groups and the blocks after them: the test
  // above. Few blocks keep the class law each construction builds small.)
  struct Case {
    int len, optlen;
    uint32_t blocks;  // blocks of len bits in the sequence
  };
  std::vector<Case> cases;
  for (int M = 1; M <= 130; ++M) cases.push_back({M, 0, 32 + 5 * static_cast<uint32_t>(M % 2)});
  for (int M : {191, 192, 193, 255, 256}) cases.push_back({M, 0, 64 + static_cast<uint32_t>(M % 2)});
  for (int M : {383, 384, 385, 500, 511, 512, 513, 1000, 1023, 1024, 1025})
    cases.push_back({M, 0, M < 1024 ? 64u : 100u});
  for (int M : {20, 21, 50, 99, 130, 250, 1000}) cases.push_back({M, 1, 70});
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const uint32_t n = c.blocks * static_cast<uint32_t>(c.len) + 7;
    Xorshift(1000 + c.len, n);
    Params(c.len, c.optlen);
    std::vector<std::unique_ptr<LINCPLX>> tests;
    for (bool avx2 : GroupKernels()) tests.push_back(std::make_unique<LINCPLX>(avx2));
    const int M = tests[0]->blockLen, N = tests[0]->blockCount;
    for (int i = 0; i < N && k % 2 == 0; ++i) {
      const uint32_t start = static_cast<uint32_t>(i) * M;
      switch (i % 5) {
        case 1:
        case 2:
          for (int x = 0; x < M; ++x) words[(start + x) >> 5] &= ~(1u << ((start + x) & 31));
          if (i % 5 == 2) words[(start + M - 1) >> 5] |= 1u << ((start + M - 1) & 31);
          break;
        case 3:
          for (int x = 0; x < M; ++x) {
            const uint32_t t = start + x;
            words[t >> 5] = (words[t >> 5] & ~(1u << (t & 31))) | (((0x4Bu >> (x % 7)) & 1u) << (t & 31));
          }
          break;
      }
    }
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < N; ++i) {
      std::vector<uint8_t> block(M);
      for (int x = 0; x < M; ++x) block[x] = static_cast<uint8_t>(ReadBit(seqBits, static_cast<uint64_t>(i) * M + x));
      expected.push_back(PlainBerlekampMassey(block));
    }
    for (const auto& test : tests) {
      const bool avx2 = test->avx2;
      EXPECT_EQ(test->slicedGroups, N / 256 + (N % 256 >= LINCPLX::SlicedMinBlocks(M, avx2))) << M;
      Run(*test, SLOT_LINCPLX);
      for (int i = 0; i < N; ++i) {
        ASSERT_EQ(test->Lengths()[i], expected[i].first) << "M " << M << " block " << i << " avx2 " << avx2;
        ASSERT_EQ(test->Jumps()[i], expected[i].second) << "M " << M << " block " << i << " avx2 " << avx2;
      }
    }
  }
}

TEST_F(LinCplxFixture, BlocksRunInGroupsWhereTheyAreEnough) {
  // Whole groups of 256 blocks, then a group of the blocks left when they
  // are at least the fewest worth one at that length, up to the longest
  // length that runs in groups.
  struct Case {
    int M, N;
    bool avx2;
    int groups, sliced;
  };
  const Case cases[] = {
      {500, 296, true, 2, 296},    {500, 296, false, 1, 256},   {255, 14, true, 1, 14},
      {255, 13, true, 0, 0},       {255, 32, false, 1, 32},     {255, 31, false, 0, 0},
      {256, 27, true, 0, 0},       {256, 28, true, 1, 28},      {1023, 64, false, 1, 64},
      {1024, 43, true, 0, 0},      {1024, 44, true, 1, 44},     {1024, 99, false, 0, 0},
      {1024, 100, false, 1, 100},  {2047, 44, true, 1, 44},     {2048, 63, true, 0, 0},
      {2048, 64, true, 1, 64},     {LINCPLX::SLICED_MAX_LEN, 64, true, 1, 64},
      {LINCPLX::SLICED_MAX_LEN + 1, 100, true, 0, 0},
  };
  for (const Case& c : cases) {
    Zeros(64);  // the constructor reads only seqLen
    seqLen = static_cast<uint32_t>(c.M) * c.N;
    Params(c.M);
    LINCPLX test(c.avx2);
    EXPECT_EQ(test.blockCount, c.N);
    EXPECT_EQ(test.slicedGroups, c.groups) << c.M << " " << c.N << " " << c.avx2;
    EXPECT_EQ(test.slicedBlocks, c.sliced) << c.M << " " << c.N << " " << c.avx2;
  }
}

TEST_F(LinCplxFixture, PublishedExampleWithExactClassProbabilities) {
  // The first 10^6 binary digits of e, M = 1000: 1000 blocks, K = 6 (the
  // published counts 11, 31, 116, 501, 258, 57, 26; p with pi_0 = 1/96).
  FILE* file = std::fopen(QV_TEST_DATA "/battery/e_1e6.bin", "rb");
  ASSERT_NE(file, nullptr);
  Zeros(1000000);
  ASSERT_EQ(std::fread(words.data(), 1, 125000, file), 125000u);
  std::fclose(file);
  Params(1000);
  LINCPLX test;
  const double published[7] = {1.0 / 96, 1.0 / 32, 1.0 / 8, 1.0 / 2, 1.0 / 4, 1.0 / 16, 1.0 / 48};
  ASSERT_EQ(test.classCount, 6);
  for (int i = 0; i <= 6; ++i) EXPECT_DOUBLE_EQ(test.classProb[i], published[i]) << i;
  const auto pairs = Run(test, SLOT_LINCPLX);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].label, "LClen_1000_6");
  // 1000 blocks over seven classes: the chi-square law at a point of x's
  // lattice cell (step 2 / 1000), between its P(X > x) and P(X >= x),
  // which hold the chi-square p-value of x (0.845406 with the published
  // code's rounded pi_0).
  EXPECT_GT(LINCPLX_NIST_E_P, LINCPLX_NIST_GREATER);
  EXPECT_LT(LINCPLX_NIST_E_P, LINCPLX_NIST_AT_LEAST);
  EXPECT_GE(pairs[1].p, LINCPLX_NIST_GREATER - 1e-12);
  EXPECT_LE(pairs[1].p, LINCPLX_NIST_AT_LEAST + 1e-12);
}

TEST(LinCplxClasses, FiniteBlockTailsAreTheExactLaw) {
  // All M-bit blocks counted by hand: M = 2 has L = 0, 1, 1, 2 (T = -1, 0,
  // 0, 1); M = 3 has T = 2, 1, 1, 0 x 4, -1 (L = 0 .. 3 with 1, 2, 4, 1
  // blocks).
  struct Case {
    int K, M;
    std::vector<double> p;
  };
  const Case cases[] = {
      {2, 2, {0.25, 0.5, 0.25}},
      {2, 3, {0.125, 0.5, 0.375}},
      {6, 1000, {1.0 / 96, 1.0 / 32, 1.0 / 8, 1.0 / 2, 1.0 / 4, 1.0 / 16, 1.0 / 48}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinearComplexityClassProbabilities(c.K, c.M), c.p) << c.M;
  for (int M = 2; M <= 60; ++M)
    for (int K = 2; K <= 2 * (M / 2) && K <= 28; K += 2) {
      double sum = 0;
      for (double p : LinearComplexityClassProbabilities(K, M)) {
        EXPECT_GT(p, 0) << M << " " << K;
        sum += p;
      }
      EXPECT_NEAR(sum, 1.0, 1e-15) << M << " " << K;
    }
}

TEST_F(LinCplxFixture, ConstructorSettlesLengthCountAndClasses) {
  struct Case {
    uint32_t n;
    int len, optlen, k;
    int M, N, K;
    bool truncated;
  };
  const Case cases[] = {
      {1u << 20, 1000, 1, 0, 1024, 1024, 6, false},  // remainder 0 at 1024
      {24072, 20, 1, 0, 22, 1094, 6, false},         // tries 20 .. 23 only (24 divides n)
      {29 * 1000, 1000, 0, 0, 1000, 29, 0, false},   // fewer than 30 blocks: no class test
      {30 * 1000, 1000, 0, 0, 1000, 30, 2, false},
      {1u << 20, 64, 0, 4, 64, 120, 4, true},        // k = 2: 15 * 2^3 blocks
      {120 * 64, 64, 0, 4, 64, 120, 4, false},       // exactly that many bits: no line
      {4294967295u, 20, 0, 0, 20, 214748364, 20, false},  // capped: K = 24 leaves classes T never reaches
      {4294967295u, 21, 0, 28, 21, 204522252, 20, false},
      {40000, 4, 0, 0, 4, 10000, 4, false},
      {40001, 5, 0, 0, 5, 8000, 4, false},
      {1000, 1, 0, 0, 1, 1000, 0, false},
  };
  for (const Case& c : cases) {
    Zeros(64);  // the constructor reads only seqLen
    seqLen = c.n;
    Params(c.len, c.optlen, c.k);
    logText.clear();
    LINCPLX test;
    EXPECT_EQ(test.blockLen, c.M) << c.n << " " << c.len;
    EXPECT_EQ(test.blockCount, c.N) << c.n << " " << c.len;
    EXPECT_EQ(test.classCount, c.K) << c.n << " " << c.len;
    const std::string line = "Linear complexity test: sequence length truncated to " +
                             std::to_string(uint64_t(c.N) * uint64_t(c.M)) + " bits\n\n";
    EXPECT_EQ(logText, c.truncated ? line : "") << c.n << " " << c.len;
  }
}

TEST_F(LinCplxFixture, ComplexityAndJumpsOfSimpleBlocks) {
  // Blocks at an unaligned start (bit 37) of lengths around word edges: all
  // zeros has L = 0 and no jump; only the last bit set has L = M and one
  // jump; only the first bit set has L = 1 and one jump.
  for (int M : {1, 2, 63, 64, 65, 127, 128, 1000}) {
    Params(M);
    Zeros(37 + M + 64);
    LINCPLX test;
    int J = -1;
    EXPECT_EQ(test.BlockComplexity(37, J), 0) << M;
    EXPECT_EQ(J, 0);
    words[(37 + M - 1) >> 5] |= 1u << ((37 + M - 1) & 31);
    EXPECT_EQ(test.BlockComplexity(37, J), M) << M;
    EXPECT_EQ(J, 1);
    Zeros(37 + M + 64);
    words[1] |= 1u << 5;
    if (M > 1) {
      EXPECT_EQ(test.BlockComplexity(37, J), 1) << M;
      EXPECT_EQ(J, 1);
    }
  }
}

TEST_F(LinCplxFixture, BadInputsFail) {
  // Constant zeros, and a period of 7 bits: every block has L <= 7.
  const std::string period = "1101001";
  std::string text;
  while (text.size() < 100000) text += period;
  for (int kind = 0; kind < 2; ++kind) {
    if (kind == 0) Zeros(100000);
    else FromText(text.substr(0, 100000));
    Params(500);
    LINCPLX test;
    const auto pairs = Run(test, SLOT_LINCPLX);
    ASSERT_EQ(pairs.size(), 2u);
    for (const Pair& p : pairs) EXPECT_TRUE(p.p == PVALUE_FAIL || (p.p >= 0 && p.p < 1e-10)) << kind << p.label << " " << p.p;
  }
}

TEST_F(LinCplxFixture, BlocksEndingNearTheBufferEndReadNoWordPastIt) {
  // Blocks of 20 bits, the last one ending a few bits into the buffer's
  // last word but one, in a buffer that ends where an inaccessible page
  // begins: at 220 bits, and at 1,048,600 bits with "Optimize length"
  // (20 divides n).
  struct Case {
    uint32_t n;
    int len, optlen;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {220, 20, 0, {"LCjmp_20_11"}},
      {1048600, 20, 1, {"LCjmp_20_52430", "LClen_20_12"}},
  };
  for (const Case& c : cases) {
    GuardedSequence seq(c.n, c.n);
    seqBits = seq.words();
    seqLen = c.n;
    Params(c.len, c.optlen);
    LINCPLX test;
    const auto pairs = Run(test, SLOT_LINCPLX);
    ASSERT_EQ(pairs.size(), c.labels.size()) << c.n;
    for (size_t j = 0; j < pairs.size(); ++j) {
      EXPECT_EQ(pairs[j].label, c.labels[j]);
      // Blocks of 20 bits: the jumps' row is short (LCJMP_LEAST_LENGTH).
      if (j == 0)
        EXPECT_EQ(pairs[j].p, PVALUE_SHORT) << pairs[j].label;
      else
        EXPECT_TRUE(pairs[j].p >= 0 && pairs[j].p <= 1) << pairs[j].label << " " << pairs[j].p;
    }
  }
}

TEST(LinCplxNullLaw, UniformOnGoodBits) {
  // M = 128 (1024 blocks, K = 6), and M = 6, where the class count is
  // capped at 6 and the tails are those of a 6-bit block (without the cap
  // four classes would be empty, without the finite tails class 0 would
  // expect 2/3 of its count).
  liCoOptlen = 0;
  liCoK = 0;
  seqLen = 1 << 17;
  liCoLen = 128;
  LINCPLX wide;
  EXPECT_EQ(wide.classCount, 6);
  EXPECT_EQ(ExpectUniformNullLaw(wide, SLOT_LINCPLX, 1 << 17, 300, 20261210).size(), 2u);
  // M = 1024 at 2^17 bits: 128 blocks over five classes, whose chi-square
  // takes some 1,600 values over 10^4 sequences (atoms of 0.6 %): judged
  // by its exact law, randomised, no two p-values are the same.
  liCoLen = 1024;
  seqLen = 1 << 17;
  LINCPLX defaults;
  EXPECT_EQ(defaults.classCount, 4);
  const auto fiveClasses = ExpectUniformNullLaw(defaults, SLOT_LINCPLX, 1 << 17, 300, 20261212);
  ExpectNoRepeatedPValues(fiveClasses, "LClen_1024_4");
  liCoLen = 6;
  seqLen = 1 << 16;
  LINCPLX narrow;
  EXPECT_EQ(narrow.classCount, 6);
  const auto law = nullrun::RunNullLaw(narrow, SLOT_LINCPLX, 1 << 16, 300, 20261211);
  ASSERT_EQ(law.count("LClen_6_6"), 1u);
  EXPECT_GT(law.at("LClen_6_6").ks, 1e-4);
}
