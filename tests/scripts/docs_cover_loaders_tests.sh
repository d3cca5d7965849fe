#!/usr/bin/env bash
# docs_cover_loaders.py over the tree, with the variables the entries set as the build wrote them,
# and with a mistyped one added: one of the tree's own or another's that no code reads from the
# environment, and one under ORVEX_LIBRARY_PATH_ that maps no library the code loads, each of which
# would leave its run on a default.
set -uo pipefail
python="$1" checker="$2" root="$3" variables="$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

check() { "$python" "$checker" "$root" "$1"; }
script=check
# The entries' list with these names added.
with() {
  { cat "$variables"; printf '%s\n' "$@"; } >"$work/variables.txt"
  echo "$work/variables.txt"
}

expect "the entries' own variables pass" 0 "" -- "$variables"
expect "a variable that no code reads fails" 1 "an entry sets 'ORVEX_E2E_PROFLE', which no code of the tree reads" -- \
  "$(with ORVEX_E2E_PROFLE)"
# A name the code holds as a macro, but reads from no environment.
expect "a variable only a macro is named after fails" 1 \
  "an entry sets 'ORVEX_E2E_PRODUCT', which no code of the tree reads" -- "$(with ORVEX_E2E_PRODUCT)"
expect "another's variable that no code reads fails" 1 "an entry sets 'AudioRoutingEngin', which no code of the tree reads" -- \
  "$(with AudioRoutingEngin)"
expect "a sanitizer's mistyped options fail" 1 "an entry sets 'ASAN_OPTION', which no code of the tree reads" -- \
  "$(with ASAN_OPTION)"
expect "a library's variable that maps no library the code loads fails" 1 \
  "'ORVEX_LIBRARY_PATH_LIBGORVNE' maps no library the code loads" -- "$(with ORVEX_LIBRARY_PATH_LIBGORVNE)"
expect "the variable of each library the code loads passes" 0 "" -- \
  "$(with ORVEX_LIBRARY_PATH_LIBGORVANE ORVEX_LIBRARY_PATH_LIBFRESTLE ORVEX_LIBRARY_PATH_LIBJASKER ORVEX_LIBRARY_PATH_LIBHOLLIN)"

[ "$failures" -eq 0 ]
