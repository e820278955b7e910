#!/usr/bin/env bash
# A program compiled for one build of libQuillmar does not link against the
# other: `cc prog.c -DQUILLMAR_EARLIER_BUILD=1 -lQuillmar` with the current
# library first on the path (pkg-config --cflags quillmar-1.0 with the plain
# -lQuillmar) stops at link time, naming what the header needs, and so does
# the reverse. Each build links against its own library, with the linker's
# --as-needed and --gc-sections too.
# Usage: wrong_build_fails_to_link.sh CC PROBE_SOURCE INCLUDE_DIR... -- LIB_CURRENT LIB_EARLIER
set -uo pipefail
cc=$1 source=$2
shift 2
includes=()
while [ "$1" != "--" ]; do includes+=(-I "$1"); shift; done
shift
lib_current=$1 lib_earlier=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
# Each library as -lQuillmar finds it: libQuillmar.so in a directory of its own.
mkdir "$tmp/current" "$tmp/earlier"
ln -s "$(readlink -f "$lib_current")" "$tmp/current/libQuillmar.so"
ln -s "$(readlink -f "$lib_earlier")" "$tmp/earlier/libQuillmar.so"

# row EARLIER LIBDIR links|fails [MESSAGE] [EXTRA_FLAGS...]
row() {
  local earlier=$1 libdir=$2 expect=$3 message=$4 out rc got
  shift 4
  out=$("$cc" -std=c99 -O2 "$@" "${includes[@]}" -DQUILLMAR_EARLIER_BUILD="$earlier" "$source" \
        -o "$tmp/probe" -L "$tmp/$libdir" -lQuillmar 2>&1)
  rc=$?
  got=$([ "$rc" -eq 0 ] && echo links || echo fails)
  local what="QUILLMAR_EARLIER_BUILD=$earlier against the $libdir library${*:+ ($*)}"
  if [ "$got" = "$expect" ] && { [ -z "$message" ] || grep -qF -- "$message" <<<"$out"; }; then
    echo "ok: $what $got${message:+: $(grep -F -- "$message" <<<"$out" | head -n 1)}"
  else
    echo "FAILED: $what: $got (expected $expect${message:+, saying $message}): $out"
    failures=$((failures + 1))
  fi
}

for flags in "" "-ffunction-sections -fdata-sections -Wl,--gc-sections,--as-needed"; do
  # shellcheck disable=SC2086
  {
    row 0 current links "" $flags
    row 1 earlier links "" $flags
    row 1 current fails \
      "(quillmar.h_1.0_needs_libQuillmar.so.1.0+0x0): undefined reference to \`ImprimeCodigoQRCODE'" $flags
    row 0 earlier fails \
      "(quillmar.h_1.2_needs_libQuillmar.so.1.2+0x0): undefined reference to \`Le_VersaoDLL'" $flags
  }
done
# A program that loads the library itself (dlopen) and takes only the types
# from the header leaves the check out.
row 1 current links "" -DQUILLMAR_NO_LINK_CHECK
exit $((failures > 0))
