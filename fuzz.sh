#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60), all at once, each in its
# own process, built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz. Seeds are the frames the library
# sends (build-fuzz/seeds); the corpus grows in build-fuzz/corpus/<target>;
# an input that fails a target is kept in fuzz/regressions/<target>/, which
# ./test replays. Exits non-zero when any target found something.
# Usage: ./fuzz.sh [SECONDS]   (the name ./fuzz is taken by the directory fuzz/)
set -euo pipefail
cd "$(dirname "$0")"
seconds="${1:-60}"
scripts/ensure-packages
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(list_parser export_args vp_stream text_encoder picture_reader cli_script option_strings)
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}" make_seeds
build-fuzz/make_seeds build-fuzz/seeds >/dev/null
touch build-fuzz/.fuzz-start

declare -A max_len=([list_parser]=4096 [export_args]=9000 [vp_stream]=8192 [text_encoder]=4096
  [picture_reader]=65536 [cli_script]=8192 [option_strings]=4096)
# cli_script's inputs are mostly refused, each refusal a line on standard
# error: closed for it (libFuzzer keeps its own reports).
declare -A extra=([cli_script]="-close_fd_mask=2")
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/seeds/$t" "fuzz/regressions/$t"
  # Seeds: the frames make_seeds writes, and the files kept in fuzz/seeds/.
  seeds=("build-fuzz/seeds/$t")
  if [ -d "fuzz/seeds/$t" ]; then seeds+=("fuzz/seeds/$t"); fi
  build-fuzz/$t -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="fuzz/regressions/$t/" \
    ${extra[$t]:-} "build-fuzz/corpus/$t" "${seeds[@]}" >"build-fuzz/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done

printf '%-14s %14s %10s %9s %14s %14s %s\n' target executions exec/s coverage corpus-files \
  corpus-bytes findings
for t in "${targets[@]}"; do
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "build-fuzz/$t.log")
  # The edges covered, from libFuzzer's last "cov: N" line.
  cov=$(grep -o 'cov: [0-9]*' "build-fuzz/$t.log" | tail -n 1 | awk '{print $2}')
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "build-fuzz/$t.log")
  files=$(find "build-fuzz/corpus/$t" -type f | wc -l)
  bytes=$(find "build-fuzz/corpus/$t" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')
  found=$(find "fuzz/regressions/$t" -type f -newer build-fuzz/.fuzz-start | wc -l)
  printf '%-14s %14s %10s %9s %14s %14s %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$files" \
    "$bytes" "$found"
  if [ "$found" != 0 ]; then status=1; echo "  see build-fuzz/$t.log"; fi
done
rmdir fuzz/regressions/* 2>/dev/null || true
exit "$status"
