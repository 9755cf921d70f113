#include "battery/AMLS.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "AmlsBlockLawReference.h"
#include "AmlsLincplxReference.h"
#include "AmlsSumLawReference.h"
#include "NullLaw.h"
#include "SequenceFixture.h"
#include "battery/Bits.h"
#include "battery/Distributions.h"
#include "battery/RandomisedPValue.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace {

struct AmlsFixture : SequenceFixture {
  void Grid(int min, int max, int step = -1, int blkmax = 0x7FFFFFFF) {
    amlsLmin = min;
    amlsLmax = max;
    amlsLstp = step;
    amlsBlkmax = blkmax;
  }
  bool Held(const AMLS& t, uint32_t k) const { return (t.nodeFull[k >> 6] >> (k & 63)) & 1; }
  int Bit(const AMLS& t, uint32_t k) const { return (t.nodeBit[k >> 6] >> (k & 63)) & 1; }
};

}  // namespace

TEST_F(AmlsFixture, AgreesWithTheIndependentScript) {
  // Few blocks (1 to 39): the p-value lies within the atom of S, between
  // P(S > s) and P(S >= s); 1024 blocks: the fitted law's p-value.
  for (size_t i = 0; i < std::size(AMLS_REF);) {
    const AmlsRef& first = AMLS_REF[i];
    Xorshift(first.seed, first.n);
    Grid(first.lmin, first.lmax, first.lstp, first.blkmax);
    AMLS test;
    const auto pairs = Run(test, SLOT_AMLS);
    for (const Pair& p : pairs) {
      ASSERT_LT(i, std::size(AMLS_REF));
      const AmlsRef& ref = AMLS_REF[i++];
      ASSERT_EQ(ref.seed, first.seed) << p.label;
      EXPECT_EQ(p.label, "AMLS " + std::to_string(ref.L));
      EXPECT_GE(p.p, ref.greater * (1 - 1e-9) - 1e-13) << ref.seed << " L " << ref.L;
      EXPECT_LE(p.p, ref.atLeast * (1 + 1e-9) + 1e-13) << ref.seed << " L " << ref.L;
    }
    ASSERT_FALSE(pairs.empty());
  }
}

TEST_F(AmlsFixture, BlockCountsStopAtTheEndOfTheSequence) {
  // Zero blocks whose continuation runs into the next block, into the cap
  // one block past the block, into the end of the sequence and into an odd
  // last bit; the spare words hold ones or a mixed pattern, never read.
  for (const AmlsCountRef& ref : AMLS_COUNT_REF) {
    for (uint32_t spare : {0xFFFFFFFFu, 0x5A5A5A5Au, 0u}) {
      Zeros(ref.n);
      std::copy(ref.words, ref.words + ref.n / 32 + 1, words.begin());
      if (ref.n % 32 != 0) words[ref.n / 32] |= spare & ~((1u << (ref.n % 32)) - 1);
      words[ref.n / 32 + 1] = spare;
      Grid(ref.L, ref.L);
      AMLS test;
      test.blockBits = ref.L * 1024;
      for (int i = 0; i < ref.blocks; ++i) EXPECT_EQ(test.CountBlock(i), ref.counts[i]) << ref.name << " block " << i;
    }
  }
}

TEST_F(AmlsFixture, WholeStreamsMatchBitByBitFeeding) {
  // CountBlock hands each node its whole input at once; feeding node 1 bit
  // by bit must leave the same count and the same tree.
  for (int L : {1, 4, 32, 256}) {
    const uint32_t B = L * 1024;
    Xorshift(80 + L, 3 * B);
    Grid(L, L);
    AMLS test;
    test.blockBits = static_cast<int>(B);
    for (uint64_t i = 0; i < 2; ++i) {
      const int64_t count = test.CountBlock(i);
      const std::vector<uint64_t> full = test.nodeFull, held = test.nodeBit;
      std::fill(test.nodeFull.begin(), test.nodeFull.end(), 0);
      test.extracted = 0;
      for (uint64_t t = i * B; t < (i + 1) * B; ++t) test.FeedNode(1, ReadBit(seqBits, t));
      EXPECT_EQ(test.extracted, count) << L << " block " << i;
      for (size_t w = 0; w < B / 64; ++w) {
        ASSERT_EQ(test.nodeFull[w], full[w]) << L << " word " << w;
        ASSERT_EQ(test.nodeBit[w] & full[w], held[w] & full[w]) << L << " word " << w;
      }
    }
  }
}

TEST_F(AmlsFixture, OneBlockIsOneTermOfTheLaw) {
  Xorshift(71, 8192);
  Grid(1, 2, -1, 1);
  AMLS test;
  const uint64_t hash = SampledSequenceHash(seqBits, seqLen, SequenceNumber());
  double expected[2];
  for (int L : {1, 2}) {
    test.blockBits = L * 1024;
    const AmlsLaw law(L, 1);
    double X = 0;
    int64_t S = 0;
    law.Add(test.CountBlock(0), X, S);
    double mean, variance;
    ASSERT_TRUE(AmlsMoments(L, mean, variance));
    EXPECT_DOUBLE_EQ(X, std::pow(test.CountBlock(0) - mean, 2) / variance);
    EXPECT_EQ(S, std::llround(X * 16));
    expected[L - 1] = law.PValue(X, S, AmlsRowUniform(hash, L));
  }
  const auto pairs = Run(test, SLOT_AMLS);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].p, expected[0]);
  EXPECT_EQ(pairs[1].p, expected[1]);
}

TEST(AmlsLawTest, ExactBlockLawAgreesWithTheIndependentRecursion) {
  // L = 1 against the recursion of tools/reference/amls_block_law.py; the
  // entries the generator drops below 1e-35 change its probabilities by up
  // to 4e-5 of themselves at 1e-30 and below 1e-9 of them from 1e-24 on.
  AmlsCountLaw law;
  ASSERT_TRUE(AmlsCountLawOf(1, law));
  const int64_t first = std::max<int64_t>(law.first, AMLS_L1_FIRST);
  const int64_t last = std::min<int64_t>(law.first + law.p.size(), AMLS_L1_FIRST + std::size(AMLS_L1_LAW)) - 1;
  EXPECT_GT(last - first, 190);
  for (int64_t c = first; c <= last; ++c)
    EXPECT_NEAR(law.p[c - law.first], AMLS_L1_LAW[c - AMLS_L1_FIRST],
                (AMLS_L1_LAW[c - AMLS_L1_FIRST] < 1e-24 ? 1e-4 : 1e-9) * AMLS_L1_LAW[c - AMLS_L1_FIRST])
        << c;
  // Every table is a law (L = 16, computed in single precision, 1.3e-8
  // short) whose mass outside it is below 1e-28; its mean and
  // variance are within 0.01 standard deviations and 0.3 % of the test's
  // (simulated) table.
  for (const AmlsCountTable& t : AMLS_COUNT_TABLES) {
    double mass = 0, mean = 0, square = 0;
    for (int i = 0; i < t.size; ++i) {
      mass += t.p[i];
      mean += t.p[i] * (t.first + i);
      square += t.p[i] * (t.first + i) * (t.first + i);
    }
    EXPECT_NEAR(mass + t.below + t.above, 1, t.L == 16 ? 2e-8 : 1e-12) << t.L;
    EXPECT_LT(t.below + t.above, 1e-28) << t.L;
    double tableMean, tableVariance;
    ASSERT_TRUE(AmlsMoments(t.L, tableMean, tableVariance));
    mean /= mass;
    EXPECT_NEAR(mean, tableMean, 0.01 * std::sqrt(tableVariance)) << t.L;
    EXPECT_NEAR(square / mass - mean * mean, tableVariance, 0.003 * tableVariance) << t.L;
  }
}

TEST(AmlsLawTest, ModelAndSumLawsAgreeWithTheIndependentScript) {
  // tools/reference/amls_sum_law.py: the model's count law beyond L = 16,
  // the lattice law's upper tail and the fitted law of many blocks.
  for (const AmlsModelRef& ref : AMLS_MODEL_REF) {
    AmlsCountLaw law;
    ASSERT_TRUE(AmlsCountLawOf(ref.L, law));
    ASSERT_GE(ref.c, law.first);
    ASSERT_LT(ref.c - law.first, static_cast<int64_t>(law.p.size()));
    EXPECT_NEAR(law.p[ref.c - law.first], ref.p, 1e-8 * ref.p) << ref.L << " " << ref.c;
  }
  for (const AmlsTailRef& ref : AMLS_TAIL_REF) {
    const AmlsLaw law(ref.L, ref.N);
    ASSERT_TRUE(law.lattice);
    ASSERT_GE(ref.s, law.first);
    ASSERT_LT(ref.s - law.first, static_cast<int64_t>(law.pmf.size()));
    EXPECT_NEAR(law.tail[ref.s - law.first], ref.tail, 1e-8 * ref.tail) << ref.L << " " << ref.N << " " << ref.s;
  }
  for (const AmlsFittedRef& ref : AMLS_FITTED_REF) {
    const AmlsLaw law(ref.L, ref.N);
    ASSERT_FALSE(law.lattice);
    EXPECT_NEAR(law.a, ref.a, 1e-9 * ref.N) << ref.L;  // a = N E y - b nu
    EXPECT_NEAR(law.b, ref.b, 1e-9 * ref.b) << ref.L;
    EXPECT_NEAR(law.nu, ref.nu, 1e-9 * ref.nu) << ref.L;
  }
}

TEST(AmlsLawTest, PValuesAtTheEdgesOfTheLaws) {
  struct Case {
    int L;
    uint64_t N;
    double step;
  };
  for (const Case& c : {Case{1, 1, 1.0 / 16}, Case{1, 5, 1.0 / 16}, Case{2, 64, 1.0 / 16}, Case{4, 65, 1.0 / 8},
                        Case{32, 257, 1.0 / 4}, Case{524288, 1023, 1.0 / 4}}) {
    const AmlsLaw law(c.L, c.N);
    ASSERT_TRUE(law.lattice) << c.L << " " << c.N;
    EXPECT_EQ(law.step, c.step);
    // u = 0 and u = 1 give P(S > s) and P(S >= s) (with the mass the
    // tables leave out, below 1e-25).
    EXPECT_LT(law.beyond, 1e-25);
    const size_t mid = law.pmf.size() / 2;
    EXPECT_NEAR(law.PValue(0, law.first + mid, 0), law.tail[mid + 1], law.beyond + 1e-16);
    EXPECT_NEAR(law.PValue(0, law.first + mid, 1), law.tail[mid], law.beyond + 1e-16);
    // Below the lattice's first point: the whole mass; beyond its last:
    // the mass left out, an upper bound, never 0.
    EXPECT_NEAR(law.PValue(0, law.first - 1, 0.5), 1, 1e-10);
    EXPECT_EQ(law.PValue(0, law.first + law.pmf.size(), 0.5), law.beyond);
    EXPECT_GT(law.beyond, 0);
  }
  // One block: S = 0 holds the counts nearest the mean, a large atom that
  // u spreads over (P(S > 0), 1].
  const AmlsLaw one(1, 1);
  ASSERT_EQ(one.first, 0);
  EXPECT_GT(one.pmf[0], 0.1);
  EXPECT_NEAR(one.PValue(0.001, 0, 0), 1 - one.pmf[0], 1e-12);
  // Many blocks: X <= a (a > 0 and P(X < a) below 1e-300 there) has the
  // p-value 1.
  const AmlsLaw many(1, AmlsLaw::LATTICE_BLOCKS);
  ASSERT_FALSE(many.lattice);
  EXPECT_GT(many.a, 0);
  EXPECT_EQ(many.PValue(many.a / 2, 0, 0.5), 1.0);
  EXPECT_NEAR(many.PValue(many.a + many.b * many.nu, 0, 0.5), IncompleteGammaQ(many.nu / 2, many.nu / 2), 1e-15);
}

TEST_F(AmlsFixture, EqualBitsPassToBothChildren) {
  Zeros(64);
  Grid(1, 1);
  AMLS test;
  test.blockBits = 1024;
  // 0, 0 at node 1: nothing extracted; node 3 and node 2 each hold a 0.
  test.extracted = 0;
  test.FeedNode(1, 0);
  test.FeedNode(1, 0);
  EXPECT_EQ(test.extracted, 0);
  EXPECT_FALSE(Held(test, 1));
  EXPECT_TRUE(Held(test, 2) && Held(test, 3));
  EXPECT_EQ(Bit(test, 2) + Bit(test, 3), 0);
  // 1, 1: node 3 meets its 0 (one bit, a 1 to node 6), node 2 meets a 0
  // with its 0 (a 0 to node 5, then a 0 to node 4).
  test.FeedNode(1, 1);
  test.FeedNode(1, 1);
  EXPECT_EQ(test.extracted, 1);
  for (uint32_t k : {1u, 2u, 3u}) EXPECT_FALSE(Held(test, k)) << k;
  for (uint32_t k : {4u, 5u, 6u}) EXPECT_TRUE(Held(test, k)) << k;
  EXPECT_EQ(Bit(test, 6), 1);
  EXPECT_EQ(Bit(test, 4) + Bit(test, 5), 0);
  // A bit sent past the last node is dropped.
  test.FeedNode(1024, 1);
  EXPECT_EQ(test.extracted, 1);
}

TEST_F(AmlsFixture, SubThreadsGiveTheRowsInGridOrder) {
  // More block lengths than sub-threads when the processors are few: the
  // pairs come out in grid order, the same every round and the same as the
  // test's own tree counting each row alone.
  Xorshift(73, 1u << 18);
  Grid(1, 128);
  AMLS test;
  EXPECT_EQ(test.lengths, (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128}));
  EXPECT_EQ(test.threadCount, std::min(test.cpuCount, 8));
  const auto first = Run(test, SLOT_AMLS);
  ASSERT_EQ(first.size(), 8u);
  for (int round = 0; round < 3; ++round) ExpectSamePairs(Run(test, SLOT_AMLS), first);
  for (size_t j = 0; j < first.size(); ++j) {
    const int L = test.lengths[j];
    EXPECT_EQ(first[j].label, "AMLS " + std::to_string(L));
    test.blockBits = L * 1024;
    const uint64_t blocks = seqLen / test.blockBits;
    const AmlsLaw law(L, blocks);
    double X = 0;
    int64_t S = 0;
    for (uint64_t i = 0; i < blocks; ++i) law.Add(test.CountBlock(i), X, S);
    EXPECT_EQ(first[j].p, law.PValue(X, S, AmlsRowUniform(SampledSequenceHash(seqBits, seqLen, SequenceNumber()), L))) << L;
  }
}

TEST_F(AmlsFixture, AFailedSignalGivesNoPairsAndTheNextSequenceIsWhole) {
  Xorshift(74, 1u << 17);
  Grid(1, 16);
  AMLS test;
  const auto whole = Run(test, SLOT_AMLS);
  ASSERT_EQ(whole.size(), 5u);
  // The second start signal fails while the first job may still run: the
  // sequence gives its rows short, and no later sequence takes its results.
  ExpectAFailedSignalLosesOnlyThatSequence(test, SLOT_AMLS, 1, whole);
}

TEST_F(AmlsFixture, ItsSubThreadsGiveWhatItsWorkerGivesAlone) {
  Xorshift(75, 1u << 17);
  Grid(1, 16);
  AMLS pooled;
  EXPECT_GT(pooled.SubThreads(), 0);
  ASSERT_EQ(ExpectTheSamePairsWithoutSubThreads(pooled, SLOT_AMLS).size(), 5u);
}

TEST_F(AmlsFixture, GridSkipsLengthsWithoutMoments) {
  Xorshift(72, 5 * 4096);
  Grid(1, 4, 1);  // 1, 2, 3, 4: the moments are known only for powers of two
  AMLS test;
  const auto pairs = Run(test, SLOT_AMLS);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].label, "AMLS 1");
  EXPECT_EQ(pairs[1].label, "AMLS 2");
  EXPECT_EQ(pairs[2].label, "AMLS 4");
}

TEST_F(AmlsFixture, MaxBlocksOfZeroOrBelowIsNoLimit) {
  // 0 means no limit, and so does a negative value, which a count above
  // the largest int becomes: the rows of no limit, never no row at all.
  Xorshift(76, 1u << 16);
  Grid(1, 8);
  AMLS unlimited;
  const auto all = Run(unlimited, SLOT_AMLS);
  ASSERT_EQ(all.size(), 4u);
  for (int blkmax : {0, -1, INT_MIN, 64}) {
    Grid(1, 8, -1, blkmax);
    AMLS test;
    ExpectSamePairs(Run(test, SLOT_AMLS), all);
  }
  Grid(1, 8, -1, 1);
  AMLS one;
  const auto limited = Run(one, SLOT_AMLS);
  ASSERT_EQ(limited.size(), 4u);
  EXPECT_NE(limited[0].p, all[0].p);
}

TEST_F(AmlsFixture, BadInputsFail) {
  // Constant zeros extract nothing, "01" repeated extracts a fixed count
  // far from the mean, and bits that are 1 with probability 3/4 extract
  // about 19 % too few: every row fails, with many blocks and with one,
  // two or five.
  for (int kind = 0; kind < 3; ++kind)
    for (int blkmax : {0x7FFFFFFF, 1, 2, 5}) {
      if (kind == 2) Biased(90u + static_cast<uint32_t>(blkmax), 1 << 16, [](uint32_t x) { return (x & 3) != 0; });
      else Repeating(1 << 16, kind == 0 ? 0u : 0xAAAAAAAAu, 32);
      Grid(1, 8, -1, blkmax);
      AMLS test;
      const auto pairs = Run(test, SLOT_AMLS);
      ASSERT_EQ(pairs.size(), 4u);
      for (const Pair& p : pairs)
        EXPECT_TRUE(p.p == PVALUE_FAIL || (p.p > 0 && p.p < 1e-10)) << kind << " " << blkmax << " " << p.label << " " << p.p;
    }
}

TEST(AmlsNullLaw, UniformOnGoodBits) {
  amlsLmin = 1;
  amlsLmax = 16;
  amlsLstp = -1;
  amlsBlkmax = 0x7FFFFFFF;
  AMLS test;
  EXPECT_EQ(ExpectUniformNullLaw(test, SLOT_AMLS, 1 << 17, 300, 20261212).size(), 5u);
}

TEST(AmlsNullLaw, UniformWithFewBlocks) {
  // One, two and five blocks, and one block beyond the exact laws (L = 32,
  // 64): uniform, and without atoms.
  struct Case {
    int lmin, lmax, blkmax;
    uint32_t n;
    size_t rows;
  };
  for (const Case& c : {Case{1, 1, 0x7FFFFFFF, 5120, 1}, Case{1, 16, 1, 1 << 16, 5}, Case{1, 16, 2, 1 << 16, 5},
                        Case{32, 64, 1, 1 << 17, 2}}) {
    amlsLmin = c.lmin;
    amlsLmax = c.lmax;
    amlsLstp = -1;
    amlsBlkmax = c.blkmax;
    AMLS test;
    const auto law = ExpectUniformNullLaw(test, SLOT_AMLS, c.n, 300, 20261213u + static_cast<uint64_t>(c.blkmax));
    EXPECT_EQ(law.size(), c.rows);
    for (const auto& [label, row] : law) ExpectNoRepeatedPValues(law, label);
  }
}
