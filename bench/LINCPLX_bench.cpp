#include <algorithm>
#include <cstdint>
#include <vector>

#include "BenchSequence.h"
#include "battery/Bits.h"
#include "battery/LINCPLX.h"

namespace {

// ---------------------------------------------------------------------------
// The baseline: the serial Berlekamp-Massey loop the test ran before the
// blocks were bit-sliced (one block at a time on 64-bit words, each step
// waiting on the one before), kept here only to time the new code against
// it. Not part of the program.

inline uint64_t TodaysReverseBits64(uint64_t v) {
  return (static_cast<uint64_t>(ReverseBits32(static_cast<uint32_t>(v))) << 32) |
         ReverseBits32(static_cast<uint32_t>(v >> 32));
}

QV_POPCNT_CLONES int TodaysSerialBerlekampMassey(const uint64_t* rev, int M, uint64_t* c, uint64_t* b, uint64_t* t,
                                                 uint64_t* window, int& jumps) {
  c[0] = 1;
  b[0] = 1;
  int bWords = 1;
  int L = 0, m = -1;
  jumps = 0;
  int have = 0;
  for (int j = 0; j < M; ++j) {
    const int o = M - 1 - j;
    const int cWords = (L >> 6) + 1;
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
    const uint64_t d = 0 - static_cast<uint64_t>(Popcount64(acc) & 1);
    const uint64_t g = d & (0 - static_cast<uint64_t>(2 * L <= j));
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

// Today's loop over the N blocks of M bits of the sequence, on the calling
// thread: each block reversed into rev, then Berlekamp-Massey.
struct TodaysSerialLinearComplexity {
  explicit TodaysSerialLinearComplexity(int M) : M(M) {
    const size_t words = static_cast<size_t>(M + 63) / 64;
    for (auto* v : {&rev, &c, &b, &t, &window}) v->assign(2 * words + 4, 0);
  }
  void Run(int N, std::vector<int>& lengths, std::vector<int>& jumps) {
    const int words = (M + 63) / 64;
    for (int i = 0; i < N; ++i) {
      const uint64_t start = static_cast<uint64_t>(i) * static_cast<uint64_t>(M);
      for (int k = 0; k < words; ++k) {
        const int64_t p = int64_t(M) - 64 * int64_t(k + 1);
        if (p >= 0) {
          rev[k] = TodaysReverseBits64(LsbFirst64(seqBits, start + static_cast<uint64_t>(p)));
        } else {
          const int count = M - 64 * k;
          rev[k] = TodaysReverseBits64(LsbFirst64(seqBits, start, count) & LowMask64(count)) >> (64 - count);
        }
      }
      std::fill(c.begin(), c.end(), 0);
      lengths[i] = TodaysSerialBerlekampMassey(rev.data(), M, c.data(), b.data(), t.data(), window.data(), jumps[i]);
    }
  }
  int M;
  std::vector<uint64_t> rev, c, b, t, window;
};

// The test as the program runs it (RunTest: its blocks over the sub-threads
// the processors allow) and today's serial loop over the same blocks, at the
// settings in the arguments: liCoLen, liCoOptlen.
void SetParameters(benchmark::State& state) {
  liCoLen = static_cast<int>(state.range(0));
  liCoOptlen = static_cast<int>(state.range(1));
  liCoK = 0;
}

void LINCPLX_(benchmark::State& state) {
  SetParameters(state);
  BenchSequence sequence;
  LINCPLX test;
  TimeRunTest(state, test, SLOT_LINCPLX);
}

// The same where the processor has no AVX2: the groups on the portable
// build.
void LINCPLX_portable(benchmark::State& state) {
  SetParameters(state);
  BenchSequence sequence;
  LINCPLX test(false);
  TimeRunTest(state, test, SLOT_LINCPLX);
}

void LINCPLX_today(benchmark::State& state) {
  SetParameters(state);
  BenchSequence sequence;
  LINCPLX test;  // settles M and N as the test does
  TodaysSerialLinearComplexity today(test.blockLen);
  std::vector<int> lengths(test.blockCount), jumps(test.blockCount);
  for (auto _ : state) {
    today.Run(test.blockCount, lengths, jumps);
    benchmark::DoNotOptimize(lengths.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * (seqLen / 8));
}

}  // namespace

// The window's default at 2^20 bits: length 1000 optimised to M = 1024,
// N = 1024 blocks, K = 6; then NIST SP 800-22's linear complexity test,
// M = 500 (no optimised length), N = 2097 blocks. Each beside today's
// serial loop over the same blocks. The CPU column is the whole process's
// (the sub-threads' included): the work on one core, whatever the load.
BENCHMARK(LINCPLX_)->Name("LINCPLX")->Args({1000, 1})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LINCPLX_today)->Name("LINCPLX/today")->Args({1000, 1})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LINCPLX_portable)->Name("LINCPLX/portable")->Args({1000, 1})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LINCPLX_)->Name("LINCPLX/NIST M=500")->Args({500, 0})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LINCPLX_today)->Name("LINCPLX/today NIST M=500")->Args({500, 0})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LINCPLX_portable)->Name("LINCPLX/portable NIST M=500")->Args({500, 0})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Block lengths over the window's range at 2^20 bits (20 up to n / 2),
// without "Optimize length": the new test and today's loop, length by length.
static void BlockLengths(benchmark::internal::Benchmark* b) {
  for (int M : {20, 32, 50, 63, 64, 65, 100, 128, 200, 256, 300, 500, 512, 700, 1000, 1024, 1500, 2000, 3000, 4096,
                5000, 8192, 10000, 16384, 20000, 32768, 50000, 65536, 131072, 262144, 524288})
    b->Args({M, 0});
}
BENCHMARK(LINCPLX_)->Name("LINCPLX/M")->Apply(BlockLengths)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LINCPLX_today)->Name("LINCPLX/today M")->Apply(BlockLengths)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LINCPLX_portable)->Name("LINCPLX/portable M")->Apply(BlockLengths)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
