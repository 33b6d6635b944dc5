#!/usr/bin/env bash
# Runs the benchmarks: the bit-exact golden check, the cost of one
# evaluation per criterion against its floor, the peak memory of a fit, and
# the fits against MASS, vegan and smacof (installed on first use) with the
# growth in n. QUICK=1 runs a short version. Expects the package installed
# where R finds it (make bench does `make install` first).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../src"
out="${BENCH_OUT:-$here/../build/bench}"
mkdir -p "$out"
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
quick="${QUICK:-0}"

echo "== machine: $(getconf _NPROCESSORS_ONLN) cores; every benchmark but the thread benchmarks runs on one thread =="
echo "== golden output =="
bash "$here/golden.sh"

mapfile -t core < <(sh "$here/../tools/core-sources.sh" "$src")
# The flags R compiles the package with.
flags=(-std=gnu++14 -O2 -pthread -I"$src/core" -I"$here")

echo "== one evaluation, ns per pair =="
g++ "${flags[@]}" "${core[@]}" "$here/eval_bench.cpp" -o "$out/eval_bench" -lbenchmark -lpthread
if [ "$quick" != "0" ]; then
  QUICK=1 "$out/eval_bench" --benchmark_min_time=0.05 --benchmark_repetitions=2 | sed -n '/^criterion/,$p'
else
  "$out/eval_bench" --benchmark_min_time=0.2 --benchmark_repetitions=5 | sed -n '/^criterion/,$p'
fi

echo "== peak memory of a fit =="
g++ "${flags[@]}" "${core[@]}" "$here/memory.cpp" -o "$out/memory"
QUICK="$quick" "$out/memory"

echo "== threads inside one evaluation =="
g++ "${flags[@]}" "${core[@]}" "$here/thread_bench.cpp" -o "$out/thread_bench"
if [ "$quick" != "0" ]; then
  QUICK=1 "$out/thread_bench"
else
  "$out/thread_bench"
fi
Rscript "$here/thread_fit.R" n="$([ "$quick" != "0" ] && echo 1000 || echo 4000)"

echo "== fits against peers =="
if [ "$quick" != "0" ]; then
  Rscript "$here/fit_bench.R" quick
else
  Rscript "$here/fit_bench.R"
fi
