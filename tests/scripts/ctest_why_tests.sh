#!/usr/bin/env bash
# Runs scripts/ctest-why over a small ctest log: a failed test is found by its number, though a
# passing one of another program has its name, and named with its program; its failure's lines
# come first, and the lines of cases that started or passed are no failure nor error, whatever
# their names, nor is a line that only names a failure.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

entry() {  # number, name, program, output lines...
  local number="$1" name="$2" program="$3"
  shift 3
  printf '%s/9 Testing: %s\n%s/9 Test: %s\n' "$number" "$name" "$number" "$name"
  printf 'Command: "/usr/bin/env" "ORVEX_TUNING_ROOT=/x" "/b/tests/%s" "--gtest_filter=%s"\n' "$program" "$name"
  printf 'Directory: /b/tests\n"%s" start time: Jan 01 00:00 UTC\nOutput:\n%s\n' "$name" "----------------------------------------------------------"
  printf '%s\n' "$@"
  printf '<end of output>\nTest time =   0.01 sec\n%s\n' "----------------------------------------------------------"
}
{
  entry 3 Volume.Curve product0_tests "[ RUN      ] Volume.Curve" "[       OK ] Volume.Curve (0 ms)"
  entry 4 Volume.Curve product2_tests "[ RUN      ] Volume.Curve" "Volume.cpp:9: Failure" "Expected equality of these values:" \
    "[  FAILED  ] Volume.Curve (0 ms)"
  entry 5 no_fork.host_tests host_tests "[ RUN      ] Host.AFullPipeIsAWaitNotAFailure" \
    "[       OK ] Host.AFullPipeIsAWaitNotAFailure (1 ms)" "[ RUN      ] Host.ATimeoutIsAnErrorOfTheRun" \
    "[       OK ] Host.ATimeoutIsAnErrorOfTheRun (1 ms)" "an Error line of the log" \
    "link 2 calls OnLinkFailure" "Host.cpp:7: Failure" "[  FAILED  ] Host.Signals (2 ms)"
  entry 6 Quiet.Ends quiet_tests "first" "second" "third" "last"
} >"$work/LastTest.log"
printf '%s\n' "4 - Volume.Curve (Failed)" "5 - no_fork.host_tests (Failed)" "6 - Quiet.Ends (Failed)" >"$work/failed"

expect "a failed test is named with its program" 0 "-- Volume.Curve (product2_tests)" -- "$work/failed" "$work/LastTest.log"
out=$("$script" "$work/failed" "$work/LastTest.log")
check() {  # name, condition
  if eval "$2"; then echo "ok $1"; else echo "FAIL $1:"; echo "$out"; failures=$((failures + 1)); fi
}
check "a passing test of the same name is not shown" '[ "$(grep -cF -- "-- Volume.Curve" <<<"$out")" = 1 ]'
check "its failure is shown" 'grep -qF "   Volume.cpp:9: Failure" <<<"$out"'
check "a case that passed is no failure, whatever its name" '! grep -qF "NotAFailure" <<<"$out"'
check "a case that started or passed is no failure nor error, whatever its name" \
  '! grep -qE "^   \[ +(RUN|OK) +\] " <<<"$out"'
check "a line that only names a failure is none" '! grep -qF "OnLinkFailure" <<<"$out"'
check "the failure comes before the error line" \
  '[ "$(grep -A3 -F -- "-- no_fork.host_tests" <<<"$out" | sed -n 2p)" = "   Host.cpp:7: Failure" ]'
check "the error line follows" 'grep -qF "   an Error line of the log" <<<"$out"'
check "without a failure, the last lines" \
  '[ "$(grep -A3 -F -- "-- Quiet.Ends" <<<"$out" | tail -n 3 | tr -d " " | tr "\n" ,)" = "second,third,last," ]'

[ "$failures" -eq 0 ]
