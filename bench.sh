#!/usr/bin/env bash
# Builds and runs the benchmarks and writes their figures, with the machine
# and the command, into bench/results.md: one section per mode, so that one
# mode's run keeps the others' figures. Never part of ./test. The name ./bench
# is taken by the directory bench/.
# Usage: ./bench.sh [benchmark arguments...]   export families beside the floor
#        ./bench.sh --instructions [CALLS]     instructions per call (callgrind)
#        ./bench.sh --profile job|vp [JOBS] where a job's instructions go (callgrind)
#        ./bench.sh --peers                    the sample receipt beside npm libraries
#        ./bench.sh --printer-app [JOBS]       the printer application: latency, 1,000 jobs
#        bench/printer-app/soak BUILD [JOBS]   its memory over 100,000 small jobs (a section of its own)
# (BUILD_DIR=build by default)
set -euo pipefail
cd "$(dirname "$0")"
build="${BUILD_DIR:-build}"
case "${1:-}" in
  --printer-app)
    shift
    scripts/build "$build" quillmar-printer-app quillmar-virtual-printer
    out=$(mktemp)
    /usr/bin/python3 bench/printer-app/run "$build" "$@" | tee "$out"
    bench/put-section "./bench.sh --printer-app" bench/results.md < "$out"
    rm -f "$out"
    echo "written: bench/results.md"
    exit 0 ;;
esac
scripts/build "$build" quillmar_bench
case "${1:-}" in
  --instructions) shift; exec bench/instructions "$build" "$@" ;;
  --profile) shift; exec bench/profile "$build" "$@" ;;
  --peers) shift; exec bench/peers/run "$build" "$@" ;;
esac
bin="$build/bench/quillmar_bench"
body=$(mktemp)
trap 'rm -f "$body"' EXIT
load_before=$(uptime | sed 's/.*load average: //')
"$bin" --benchmark_color=false --results "$body" "$@"
load_after=$(uptime | sed 's/.*load average: //')
{
  printf '## Export families beside the floor\n\nMachine: %s\n\n' "$("$bin" --machine)"
  printf 'Command: `./bench.sh%s`\n\n' "${*:+ $*}"
  printf 'Load average (1, 5, 15 min) before: %s; after: %s\n\n' "$load_before" "$load_after"
  cat "$body"
} | bench/put-section "./bench.sh" bench/results.md
echo "written: bench/results.md"
