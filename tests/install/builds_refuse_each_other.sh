#!/usr/bin/env bash
# A program linked against one build of libQuillmar never runs on the other:
#  - with only the other library on the search path, the loader takes no file
#    of the SONAME it asks for (libQuillmar.so.1.2 / libQuillmar.so.1.0) from
#    that directory;
#  - with the other library renamed to its SONAME (a copied file, as happens
#    with DLLs of one name), the loader finds no symbol of its version node
#    (QUILLMAR_1.2 / QUILLMAR_1.0).
# Every row first asks the loader where it finds the library (its own trace,
# LD_TRACE_LOADED_OBJECTS) and compares that with the file this build made,
# so a copy installed on the machine (the Debian packages) is never taken for
# the one under test. Where the machine has its own copy of the SONAME asked
# for, the loader goes there instead of failing; the row then proves that it
# passed over the other build's file and that the copy it took is of the
# build the program asks for.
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

# resolved PROBE LIBDIR SONAME: the file the loader maps for SONAME, as its
# trace says, or "not found".
resolved() {
  LD_TRACE_LOADED_OBJECTS=1 LD_LIBRARY_PATH=$2 "$1" 2>&1 |
    sed -n "s/^[[:space:]]*$3 => \(not found\|[^ ]*\).*/\1/p" | head -n 1
}

# defines_node FILE NODE: FILE's dynamic symbols carry version NODE.
defines_node() { readelf -V --wide "$1" 2>/dev/null | grep -q "Name: $2\$"; }

ok() { echo "ok: $*"; }
failed() { echo "FAILED: $*"; failures=$((failures + 1)); }

# expect WHAT runs|refused PATTERN PROBE LIBDIR SONAME [WANTED]: the program
# asks for SONAME. With WANTED (a file this build made) the loader must take
# LIBDIR's copy of it; without, LIBDIR holds no file of that SONAME. A refused
# program prints nothing of its own, only the loader's message.
expect() {
  local what=$1 status=$2 pattern=$3 probe=$4 libdir=$5 so=$6 wanted=${7:-} out rc ran found
  found=$(resolved "$probe" "$libdir" "$so")
  if [ -n "$wanted" ]; then
    if [ "$found" != "$libdir/$so" ] || ! cmp -s "$found" "$wanted"; then
      failed "$what: the loader takes '$found' for $so, not $libdir/$so"
      return
    fi
  elif [ "$found" != "not found" ] && [ "${found#"$libdir"/}" = "$found" ]; then
    # The machine's own copy of the SONAME: the other build in LIBDIR was
    # passed over. That copy must be the build the program asks for.
    if [ "$(soname "$found")" = "$so" ] && defines_node "$found" "$(node "$so")"; then
      ok "$what: the loader passed over $libdir and took the machine's $found ($(node "$so"))"
    else
      failed "$what: the loader took $found for $so, which is not a build of $so"
    fi
    return
  fi
  out=$(LD_LIBRARY_PATH=$libdir "$probe" 2>&1)
  rc=$?
  ran=$([ "$rc" -eq 0 ] && echo runs || echo refused)
  if [ "$ran" = "$status" ] && grep -qF -- "$pattern" <<<"$out" &&
     { [ "$ran" = runs ] || ! grep -q "compiled against" <<<"$out"; }; then
    ok "$what: $out${found:+ (loader: $so => $found)}"
  else
    failed "$what: status $rc (expected $status), said: $out (expected: $pattern; loader: $so => $found)"
  fi
}

current=$(dir current "$lib_current")
earlier=$(dir earlier "$lib_earlier")
[ "$so_current" != "$so_earlier" ] || { echo "FAILED: both builds have the SONAME $so_current"; exit 1; }

expect "current program, current library" runs "loaded ${so_current#libQuillmar.so.}" \
  "$probe_current" "$current" "$so_current" "$lib_current"
expect "earlier program, earlier library" runs "compiled against ${so_earlier#libQuillmar.so.}" \
  "$probe_earlier" "$earlier" "$so_earlier" "$lib_earlier"
expect "earlier program, only the current library" refused \
  "$so_earlier: cannot open shared object file" "$probe_earlier" "$current" "$so_earlier"
expect "current program, only the earlier library" refused \
  "$so_current: cannot open shared object file" "$probe_current" "$earlier" "$so_current"
# Under its SONAME in LIBDIR the renamed file is the one the loader takes (the
# search path comes before the machine's own libraries), and it is refused.
renamed_current=$(dir renamed-current "$lib_current" "$so_earlier")
renamed_earlier=$(dir renamed-earlier "$lib_earlier" "$so_current")
expect "earlier program, current library under its name" refused \
  "version \`$(node "$so_earlier")' not found" "$probe_earlier" "$renamed_current" "$so_earlier" \
  "$lib_current"
expect "current program, earlier library under its name" refused \
  "version \`$(node "$so_current")' not found" "$probe_current" "$renamed_earlier" "$so_current" \
  "$lib_earlier"
exit $((failures > 0))
