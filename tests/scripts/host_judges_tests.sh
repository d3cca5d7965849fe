#!/usr/bin/env bash
# The two judges of a whole host run, RunHost.cmake (the e2e entries) and docs_scenario_examples.py,
# over a small stand-in host: a run that exits 0 passes only when it ends with a verdict that tells
# nothing failed and counts every step of its scenario (the default one where none is given);
# --help and --version, which play nothing, need none.
set -uo pipefail
run_host="$1" examples="$2" root="$3" cmake="$4" python="$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

# The stand-in host prints what $work/says holds and exits 0.
printf '#!/bin/sh\ncat "$(dirname "$0")/says"\n' >"$work/host"
chmod +x "$work/host"

# Scenarios of two steps and of one; the default one has six.
printf '{"steps": [{"op": "wait", "cycles": 1}, {"op": "wait", "cycles": 1}]}\n' >"$work/two.json"
printf '{"steps": [{"op": "wait", "cycles": 1}]}\n' >"$work/one.json"
# A stand-in that prints the verdict of a run of every step of the scenario it is given.
printf 'import json, sys\nsteps = len(json.load(open(sys.argv[sys.argv.index("--scenario") + 1]))["steps"])\n%s\n' \
  'print(f"verdict: {steps} steps run, 0 expectations held")' >"$work/counting.py"
printf '#!/bin/sh\nexec "%s" "$(dirname "$0")/counting.py" "$@"\n' "$python" >"$work/counting-host"
chmod +x "$work/counting-host"

# Its arguments, and those of a run that must succeed before it.
judge_run() {
  env -u ORVEX_TEST_HOST "$cmake" "-DHOST=$work/host" "-DARGS=$1" ${2:+"-DPRE_ARGS=$2"} -DEXPECT_CODE=0 -P "$run_host"
}
judge_examples() { env -u ORVEX_TEST_HOST "$python" "$examples" "$root" "${1:-$work/host}"; }

without="no verdict of a run that held"
# name|status|what the host prints (\n ends a line)|its arguments, comma-separated|a text the output holds
two="--scenario,$work/two.json"
cases=(
  "a run that prints nothing fails|1||$two|$without"
  "a run whose verdict tells a failure fails|1|verdict: 2 steps run, 1 expectation held; the run failed: cannot write 'o.wav'\n|$two|$without"
  "a run whose verdict is not its last line fails|1|verdict: 6 steps run, 1 expectation held\nmore\n||$without"
  "a run whose verdict holds passes|0|Output summary:\nverdict: 2 steps run, 1 expectation held\n|$two|"
  "a run of one step and one expectation passes|0|verdict: 1 step run, 1 expectation held\n|--scenario=$work/one.json|"
  "a run whose verdict counts fewer steps than its scenario has fails|1|verdict: 0 steps run, 0 expectations held\n|$two|counting the 2 steps of"
  "a run of the default scenario counts its steps|0|verdict: 6 steps run, 1 expectation held\n||"
  "a run of the default scenario that played nothing fails|1|verdict: 0 steps run, 0 expectations held\n||counting the 6 steps of"
  "--help needs no verdict|0|usage: orvex-host\n|--help|"
  "--version needs no verdict|0|orvex-host 1.0\n|--version|"
)
script=judge_run
for entry in "${cases[@]}"; do
  IFS='|' read -r name status said arguments text <<<"$entry"
  printf '%b' "$said" >"$work/says"
  expect "RunHost: $name" "$status" "$text" -- "${arguments//,/|}"
done

printf 'verdict: 6 steps run, 1 expectation held\n' >"$work/says"
expect "RunHost: a run that must succeed first is judged so too" 1 "counting the 2 steps of" -- "" "${two//,/|}"

script=judge_examples
printf '' >"$work/says"
expect "the examples: a host that plays nothing fails" 1 "without a verdict of a run that held" --
printf 'verdict: 2 steps run, 1 expectation held; step 2 (get) failed at x.json:4\n' >"$work/says"
expect "the examples: a host whose verdict tells a failure fails" 1 "without a verdict of a run that held" --
printf 'verdict: 1 step run, 0 expectations held\n' >"$work/says"
expect "the examples: a host that says the same verdict for every example fails" 1 "without a verdict of a run that held" --
expect "the examples: a host whose every run holds every step passes" 0 "" -- "$work/counting-host"

[ "$failures" -eq 0 ]
