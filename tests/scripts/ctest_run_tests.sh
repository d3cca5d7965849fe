#!/usr/bin/env bash
# Runs scripts/ctest-run over a small tree of one preset: a failed test is listed as ctest lists
# it, and a run ctest stopped before any test ran (a program did not list its cases, or listed
# none) is listed as one, with ctest's status and error; no lines say why tests failed that did not
# run; a run that selects no test fails, under ctest-run and under each of the project's test
# presets; the seed reaches every test, and no other GoogleTest setting of the caller's shell does.
# Usage: ctest_run_tests.sh CTEST-RUN ORVEX-TEST-ENTRIES CTEST
set -uo pipefail
entries="$2"
PATH="$(dirname "$3"):$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build/x"
cp "$1" "$(dirname "$1")/ctest-why" "$work/scripts/"
# ctest reads the test preset's folder from its configure preset; the folder needs no cache.
cat >"$work/CMakePresets.json" <<'EOF'
{
  "version": 3,
  "configurePresets": [{ "name": "x", "binaryDir": "${sourceDir}/build/x" }],
  "testPresets": [{ "name": "x", "configurePreset": "x", "output": { "outputOnFailure": true } }]
}
EOF
list=$work/build/x/tests-that-failed.txt
why=$work/build/x/tests-that-failed-why.txt
failures=0

run() {  # the lines of the test file
  printf '%s\n' "$@" >"$work/build/x/CTestTestfile.cmake"
  out=$(ORVEX_TEST_SEED=1 "$work/scripts/ctest-run" x 2>&1)
  status=$?
}
# flat: a text with its line breaks and runs of blanks as one blank, as CMake wraps a message.
. "$(dirname "$0")/expect.sh"
check() {  # name, condition
  if eval "$2"; then
    echo "ok $1"
  else
    echo "FAIL $1: status $status, list:"; cat "$list"; echo "-- output:"; echo "$out"; failures=$((failures + 1))
  fi
}

run 'add_test(Passes sh -c "exit 0")' 'add_test(Fails sh -c "echo wrong; exit 1")'
check "a failed test fails the run" '[ "$status" != 0 ]'
check "the list holds ctest's line of the failed test only" '[ "$(cat "$list")" = "2 - Fails (Failed)" ]'
check "why it failed follows" 'grep -qF -- "-- Fails" "$why" && grep -qF "   wrong" "$why"'
check "the seed is said first, and again below why they failed" \
  '[ "$(head -n 1 <<<"$out")" = "== test seed 1 (ORVEX_TEST_SEED=1 scripts/ctest-run x ... runs the same order)" ] &&
   grep -qxF -- "-- test seed 1 (ORVEX_TEST_SEED=1 scripts/ctest-run x ... runs the same order)" "$why"'

# A test program that cannot list its cases, run after the run above left its log.
printf '#!/bin/sh\necho "cannot open the tuning root" >&2\nexit 1\n' >"$work/unlisted_tests"
chmod +x "$work/unlisted_tests"
program="unlisted_tests [==[$work/unlisted_tests]==] [==[$work/build/x]==] 10"
printf '%s\n' "_orvex_test_program(x $program)" "_orvex_test_names(x)" >"$work/build/x/registry.cmake"
run "include([==[$entries]==])" "orvex_add_test_entries([==[$work/build/x/registry.cmake]==] x $program)"
check "a program that did not list its cases fails the run" '[ "$status" != 0 ]'
check "the list says ctest ran no test, with its status" \
  '[ "$(head -n 1 "$list")" = "ctest did not run the x tests (status $status):" ]'
check "the list holds ctest's error, which names the program" \
  'flat <"$list" | grep -qF " CMake Error at $entries" && flat <"$list" | grep -qF "$work/unlisted_tests did not list its cases"'
check "the lines that follow the error are held too" 'flat <"$list" | grep -qF "cannot open the tuning root"'
check "no lines say why a test failed" '[ ! -s "$why" ]'

# A program that lists no case, though it exits 0, is no test program: its entries would be gone.
printf '#!/bin/sh\nexit 0\n' >"$work/unlisted_tests"
run "include([==[$entries]==])" "orvex_add_test_entries([==[$work/build/x/registry.cmake]==] x $program)"
check "a program that listed no case fails the run" '[ "$status" != 0 ]'
check "the list names it" 'flat <"$list" | grep -qF "$work/unlisted_tests listed no case"'

# A run that selects no test ran nothing, and fails, though its preset says nothing of it.
run 'add_test(Passes sh -c "exit 0")'
out=$(ORVEX_TEST_SEED=1 "$work/scripts/ctest-run" x -R '^Gone$' 2>&1)
status=$?
check "a run that selects no test fails the run" '[ "$status" != 0 ]'
check "the list says ctest ran no test, and why" \
  '[ "$(head -n 1 "$list")" = "ctest did not run the x tests (status $status):" ] && grep -qF "No tests were found" "$list"'

# So does a plain ctest run under each of the project's own test presets.
mkdir -p "$work/project"
cp "$(dirname "$1")/../CMakePresets.json" "$work/project/"
presets=$(cd "$work/project" && ctest --list-presets | sed -n 's/^  "\(.*\)"$/\1/p')
check "the project has test presets" '[ -n "$presets" ]'
for preset in $presets; do
  mkdir -p "$work/project/build/$preset"
  echo 'add_test(Passes sh -c "exit 0")' >"$work/project/build/$preset/CTestTestfile.cmake"
  out=$(cd "$work/project" && ctest --preset "$preset" -R '^Gone$' 2>&1)
  status=$?
  check "ctest --preset $preset fails a run that selects no test" '[ "$status" != 0 ] && grep -qF "No tests were found" <<<"$out"'
done

# The seed reaches every test, as GoogleTest's own setting.
run 'add_test(Seed sh -c "test \"$GTEST_RANDOM_SEED\" = 1")'
check "the seed is every test's" '[ "$status" = 0 ]'

# A GoogleTest setting of the caller's reaches no test: the tests run whole.
export GTEST_FILTER=Only.This GTEST_REPEAT=3
run 'add_test(Settings sh -c "env | grep ^GTEST_ | grep -v ^GTEST_RANDOM_SEED= && exit 1 || exit 0")'
check "a GoogleTest filter of the caller's is not passed on" '[ "$status" = 0 ]'
unset GTEST_FILTER GTEST_REPEAT

[ "$failures" -eq 0 ]
