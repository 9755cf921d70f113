#include "BenchSequence.h"
#include "battery/AMLS.h"

// The window's default: L = 1 kbit doubling to the largest the length
// admits (1 .. 128 at 2^20 bits), no block limit.
static void AMLS_(benchmark::State& state) {
  amlsLmin = 1;
  amlsLmax = 128;
  amlsLstp = -1;
  amlsBlkmax = 0x7FFFFFFF;
  BenchSequence sequence;
  AMLS test;
  TimeRunTest(state, test, SLOT_AMLS);
}
BENCHMARK(AMLS_)->Name("AMLS")->Unit(benchmark::kMillisecond);

// What a run adds once, on its first sequence: the laws of the default
// grid's rows at 2^20 bits (L = 1 .. 128 with 1024 .. 8 blocks; the
// exact lattice law below 1024 blocks), made one after the other here
// (the test makes them on its sub-threads, one row each).
static void AMLS_laws(benchmark::State& state) {
  for (auto _ : state)
    for (int L = 1; L <= 128; L *= 2) {
      const AmlsLaw law(L, (uint64_t(1) << 20) / (uint64_t(L) * 1024));
      benchmark::DoNotOptimize(law.tail.data());
    }
}
BENCHMARK(AMLS_laws)->Name("AMLS laws")->Unit(benchmark::kMillisecond);
