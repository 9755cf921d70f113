#!/bin/sh
# First-level power of the smoothed chi-square against Pearson's plain
# chi-square on the same counts, at the nominal levels and at each law's
# true level (tools/smoothing/power.txt). From the repository root, after
# cmake --build build --target smoothing_law:
#   sh tools/smoothing/power.sh > tools/smoothing/power.txt
# The same draws as the power lines of run.sh (same seeds), with the null
# draws for the critical values after them. Laws as in run.sh: plain, s0.5
# (the former smoothing), smoothed (as built).
L=laws=plain,s0.5,smoothed
T=2
echo "# sh tools/smoothing/power.sh > tools/smoothing/power.txt"
echo "## Permutation t = 6: 720 classes, E = 7.58 (32-bit words at 2^20 bits)"
build/tools/smoothing_law power uniform:720 5458 0.1268 400000 1 $T $L
echo "## Permutation t = 5 and 4 at E near 7.6"
build/tools/smoothing_law power uniform:120 912 0.2 400000 1 $T $L
build/tools/smoothing_law power uniform:24 182 0.3 400000 1 $T $L
echo "## Windowed autocorrelation at its settings (2^17 bits: S = 2, d = 32768; S = 4, d = 0..16384)"
build/tools/smoothing_law power autow:2 32768 0.017 400000 1 $T $L
build/tools/smoothing_law power autow:4 16384 0.025 400000 1 $T $L
echo "## Windowed autocorrelation at E_min = 7.6 (a few hundred pairs: large d, or short sequences)"
build/tools/smoothing_law power autow:2 30 0.45 400000 1 $T $L
build/tools/smoothing_law power autow:4 121 0.3 400000 1 $T $L
