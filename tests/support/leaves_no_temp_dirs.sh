#!/usr/bin/env bash
# Runs test programs with TMPDIR set to a private directory and fails when
# anything is left in it afterwards: every directory the tests make (the
# virtual printer's output, logos, device and pty paths) goes with them.
# Usage: leaves_no_temp_dirs.sh PROGRAM GTEST_FILTER [PROGRAM GTEST_FILTER...]
set -uo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
while [ $# -ge 2 ]; do
  program=$1 filter=$2
  shift 2
  mkdir "$tmp/run"
  if ! TMPDIR=$tmp/run "$program" --gtest_filter="$filter" >"$tmp/out" 2>&1; then
    echo "FAILED: $(basename "$program") --gtest_filter=$filter:"
    tail -n 30 "$tmp/out"
    failures=$((failures + 1))
  fi
  left=$(cd "$tmp/run" && ls -A)
  if [ -n "$left" ]; then
    echo "FAILED: $(basename "$program") --gtest_filter=$filter left: $(echo $left)"
    failures=$((failures + 1))
  else
    echo "ok: $(basename "$program") --gtest_filter=$filter left nothing in TMPDIR"
  fi
  rm -rf "$tmp/run"
done
exit $((failures > 0))
