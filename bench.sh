#!/usr/bin/env bash
# Builds and runs the benchmarks (Google Benchmark), prints the table and
# writes it, with the machine and the command, to bench/results.md. Never
# part of ./test. The name ./bench is taken by the directory bench/.
# Usage: ./bench.sh [benchmark arguments...]   (BUILD_DIR=build by default)
set -euo pipefail
cd "$(dirname "$0")"
build="${BUILD_DIR:-build}"
scripts/build "$build" quillmar_bench
"$build/bench/quillmar_bench" --benchmark_color=false --results bench/results.md "$@"
echo "written: bench/results.md"
