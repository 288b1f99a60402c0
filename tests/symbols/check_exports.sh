#!/usr/bin/env bash
# Checks the dynamic symbols that the shared library defines: every required
# interface name is there, no internal helper is, and nothing falls outside
# the patterns of the library's interface (so that a stray std:: or cv::
# template instance shows up).
# Usage: check_exports.sh <library> [nm]
set -euo pipefail
lib=$1
nm=${2:-nm}
here=$(dirname "$0")

mangled=$("$nm" -D --defined-only "$lib" | awk '{ print $NF }' | sort -u)
demangled=$("$nm" -DC --defined-only "$lib" | cut -d' ' -f3- | sort -u)
status=0

# Lines of a list file without comments and blanks.
entries() { sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$1"; }

while IFS= read -r name; do
  if ! grep -Fxq -- "$name" <<<"$demangled" && ! grep -Fq -- "$name(" <<<"$demangled"; then
    echo "not exported: $name"
    status=1
  fi
done < <(entries "$here/required.txt")

while IFS= read -r name; do
  if grep -Fxq -- "$name" <<<"$demangled" || grep -Fq -- "$name(" <<<"$demangled"; then
    echo "exported but internal: $name"
    status=1
  fi
done < <(entries "$here/internal.txt")

allowed=$(entries "$here/allowed.txt" | paste -sd'|')
while IFS= read -r symbol; do
  if ! grep -Eq -- "^($allowed)" <<<"$symbol"; then
    echo "outside the interface: $symbol ($(c++filt -- "$symbol" 2>/dev/null || echo "$symbol"))"
    status=1
  fi
done <<<"$mangled"

count=$(wc -l <<<"$mangled")
[ "$status" -eq 0 ] && echo "$count exported symbols, all within the interface"
exit "$status"
