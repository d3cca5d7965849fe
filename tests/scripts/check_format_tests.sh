#!/usr/bin/env bash
# Runs scripts/check-format over a small repository: before .clang-format nothing is checked; a
# badly formatted line the formatter's commit found stays unchecked; a changed line out of form
# fails with the file and the mend; the same line in form passes, committed or not.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

git -C "$work" init -q
git -C "$work" config user.email check@format
git -C "$work" config user.name check-format
commit() { git -C "$work" add -A && git -C "$work" commit -qm "$1"; }

printf 'int  Old( ) {return 1;}\n\nint Kept() { return 2; }\n' >"$work/a.cpp"
commit "code before the formatter"
expect "no .clang-format: nothing to check" 0 "nothing to check" -- "$work"

printf 'BasedOnStyle: Google\nColumnLimit: 120\n' >"$work/.clang-format"
commit "the formatter"
expect "old lines out of form are not checked" 0 "is in form" -- "$work"

sed -i 's/return 2;/return  2;/' "$work/a.cpp"
expect "an uncommitted line out of form fails" 1 "+int Kept() { return 2; }" -- "$work"
commit "a change out of form"
expect "a committed line out of form fails with its file" 1 "a.cpp" -- "$work"

sed -i 's/return  2;/return 2;/' "$work/a.cpp"
printf 'int Added() { return 3; }\n' >>"$work/a.cpp"
commit "the change in form"
expect "changed lines in form pass, old ones untouched" 0 "is in form" -- "$work"
grep -q 'int  Old( ) {return 1;}' "$work/a.cpp" || { echo "FAIL the check rewrote a file"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
