#!/usr/bin/env bash
# A program linked against one build of libQuillmar never runs on the other:
#  - with only the other library on the search path, the loader finds no file
#    of the SONAME it asks for (libQuillmar.so.1.2 / libQuillmar.so.1.0);
#  - with the other library renamed to its SONAME (a copied file, as happens
#    with DLLs of one name), the loader finds no symbol of its version node
#    (QUILLMAR_1.2 / QUILLMAR_1.0).
# Usage: builds_refuse_each_other.sh PROBE_CURRENT LIB_CURRENT PROBE_EARLIER LIB_EARLIER
set -uo pipefail
probe_current=$1 lib_current=$2 probe_earlier=$3 lib_earlier=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

soname() { readelf -d "$1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'; }
so_current=$(soname "$lib_current")
so_earlier=$(soname "$lib_earlier")
node() { echo "QUILLMAR_${1#libQuillmar.so.}"; }

# dir NAME LIBRARY [SONAME]: a directory holding LIBRARY under SONAME.
dir() {
  mkdir -p "$tmp/$1"
  cp "$2" "$tmp/$1/${3:-$(soname "$2")}"
  echo "$tmp/$1"
}

# expect WHAT runs|refused PATTERN PROBE LIBDIR: a refused program prints
# nothing of its own, only the loader's message.
expect() {
  local what=$1 status=$2 pattern=$3 probe=$4 libdir=$5 out rc ran
  out=$(LD_LIBRARY_PATH=$libdir "$probe" 2>&1)
  rc=$?
  ran=$([ "$rc" -eq 0 ] && echo runs || echo refused)
  if [ "$ran" = "$status" ] && grep -qF -- "$pattern" <<<"$out" &&
     { [ "$ran" = runs ] || ! grep -q "compiled against" <<<"$out"; }; then
    echo "ok: $what: $out"
  else
    echo "FAILED: $what: status $rc (expected $status), said: $out (expected: $pattern)"
    failures=$((failures + 1))
  fi
}

current=$(dir current "$lib_current")
earlier=$(dir earlier "$lib_earlier")
[ "$so_current" != "$so_earlier" ] || { echo "FAILED: both builds have the SONAME $so_current"; exit 1; }

expect "current program, current library" runs "loaded ${so_current#libQuillmar.so.}" "$probe_current" "$current"
expect "earlier program, earlier library" runs "compiled against ${so_earlier#libQuillmar.so.}" "$probe_earlier" "$earlier"
expect "earlier program, only the current library" refused \
  "$so_earlier: cannot open shared object file" "$probe_earlier" "$current"
expect "current program, only the earlier library" refused \
  "$so_current: cannot open shared object file" "$probe_current" "$earlier"
expect "earlier program, current library under its name" refused \
  "version \`$(node "$so_earlier")' not found" "$probe_earlier" "$(dir renamed-current "$lib_current" "$so_earlier")"
expect "current program, earlier library under its name" refused \
  "version \`$(node "$so_current")' not found" "$probe_current" "$(dir renamed-earlier "$lib_earlier" "$so_current")"
exit $((failures > 0))
