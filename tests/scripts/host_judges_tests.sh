#!/usr/bin/env bash
# The two judges of a whole host run, RunHost.cmake (the e2e entries) and docs_scenario_examples.py,
# over a small stand-in host: a run that exits 0 passes only when it ends with a verdict that tells
# nothing failed; --help and --version, which play nothing, need none.
set -uo pipefail
run_host="$1" examples="$2" root="$3" cmake="$4" python="$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

# The stand-in host prints what $work/says holds and exits 0.
printf '#!/bin/sh\ncat "$(dirname "$0")/says"\n' >"$work/host"
chmod +x "$work/host"

judge_run() { env -u ORVEX_TEST_HOST "$cmake" "-DHOST=$work/host" "-DARGS=$1" -DEXPECT_CODE=0 -P "$run_host"; }
judge_examples() { env -u ORVEX_TEST_HOST "$python" "$examples" "$root" "$work/host"; }

without="no verdict of a run that held"
# name|status|what the host prints (\n ends a line)|its arguments, comma-separated|a text the output holds
cases=(
  "a run that prints nothing fails|1||--scenario,x.json|$without"
  "a run whose verdict tells a failure fails|1|verdict: 2 steps run, 1 expectation held; the run failed: cannot write 'o.wav'\n|--scenario,x.json|$without"
  "a run whose verdict is not its last line fails|1|verdict: 2 steps run, 1 expectation held\nmore\n||$without"
  "a run whose verdict holds passes|0|Output summary:\nverdict: 2 steps run, 1 expectation held\n|--scenario,x.json|"
  "a run of one step and one expectation passes|0|verdict: 1 step run, 1 expectation held\n||"
  "--help needs no verdict|0|usage: orvex-host\n|--help|"
  "--version needs no verdict|0|orvex-host 1.0\n|--version|"
)
script=judge_run
for entry in "${cases[@]}"; do
  IFS='|' read -r name status said arguments text <<<"$entry"
  printf '%b' "$said" >"$work/says"
  expect "RunHost: $name" "$status" "$text" -- "${arguments//,/|}"
done

script=judge_examples
printf '' >"$work/says"
expect "the examples: a host that plays nothing fails" 1 "without a verdict of a run that held" --
printf 'verdict: 2 steps run, 1 expectation held; step 2 (get) failed at x.json:4\n' >"$work/says"
expect "the examples: a host whose verdict tells a failure fails" 1 "without a verdict of a run that held" --
printf 'verdict: 1 step run, 0 expectations held\n' >"$work/says"
expect "the examples: a host whose every run holds passes" 0 "" --

[ "$failures" -eq 0 ]
