#!/usr/bin/env bash
# The two judges of a whole host run, RunHost.cmake (the e2e entries) and docs_scenario_examples.py,
# over a small stand-in host: a run that exits 0 passes only when it ends with a verdict that tells
# nothing failed and counts every step and expectation of its scenario (the default one where none
# is given); --help and --version, which play nothing, need none. RunHost.cmake also fails a run
# whose output holds what it must not, or that changed a file it was to keep.
set -uo pipefail
run_host="$1" examples="$2" root="$3" cmake="$4" python="$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

# The stand-in host prints what $work/says holds (and $work/says-err on stderr), appends a line to
# the file $work/touches names, if any, and exits 0.
cat >"$work/host" <<'EOF'
#!/bin/sh
cat "$(dirname "$0")/says"
[ -f "$(dirname "$0")/says-err" ] && cat "$(dirname "$0")/says-err" >&2
[ -f "$(dirname "$0")/touches" ] && echo changed >>"$(cat "$(dirname "$0")/touches")"
exit 0
EOF
chmod +x "$work/host"

# A scenario of two steps and one expectation, one of one step and one expectation; the default one
# has six steps and one expectation.
printf '{"steps": [{"op": "wait", "cycles": 1}, {"op": "expectOutput", "device": "x"}]}\n' >"$work/two.json"
printf '{"steps": [{"op": "get", "object": "system", "selector": "dev#", "expect": 1}]}\n' >"$work/one.json"
# A stand-in that prints the verdict of a run of every step of the scenario it is given, counting
# as the host counts: each expect* step, and each "expect", "status" and "portTypes" of a set or get.
cat >"$work/counting.py" <<'EOF'
import json, sys
steps = json.load(open(sys.argv[sys.argv.index("--scenario") + 1]))["steps"]
held = sum(1 if s["op"].startswith("expect") else
           sum(k in s for k in ("expect", "status", "portTypes")) if s["op"] in ("set", "get") else 0 for s in steps)
print(f"verdict: {len(steps)} step{'' if len(steps) == 1 else 's'} run, {held} expectation{'' if held == 1 else 's'} held")
EOF
printf '#!/bin/sh\nexec "%s" "$(dirname "$0")/counting.py" "$@"\n' "$python" >"$work/counting-host"
chmod +x "$work/counting-host"

# Its arguments, then more of RunHost.cmake's definitions.
judge_run() {
  env -u ORVEX_TEST_HOST "$cmake" "-DHOST=$work/host" "-DARGS=$1" -DEXPECT_CODE=0 "${@:2}" -P "$run_host"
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
  "a run whose verdict counts fewer steps than its scenario has fails|1|verdict: 0 steps run, 1 expectation held\n|$two|(steps: 2, expectations: 1)"
  "a run whose verdict counts fewer expectations than its scenario has fails|1|verdict: 2 steps run, 0 expectations held\n|$two|(steps: 2, expectations: 1)"
  "a run of the default scenario counts its steps|0|verdict: 6 steps run, 1 expectation held\n||"
  "a run of the default scenario that played nothing fails|1|verdict: 0 steps run, 0 expectations held\n||(steps: 6, expectations: 1)"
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
# ORVEX_TEST_HOST names the host run in place of HOST.
given_host() { ORVEX_TEST_HOST="$work/host" "$cmake" -DHOST=/bin/false -DARGS= -DEXPECT_CODE=0 -P "$run_host"; }
script=given_host
expect "RunHost: the host ORVEX_TEST_HOST names is the one run" 0 "" --
script=judge_run
expect "RunHost: a run that must succeed first is judged so too" 1 "(steps: 2, expectations: 1)" -- "" "-DPRE_ARGS=${two//,/|}"
printf 'orvex-host: a line of a refusal\n' >"$work/says-err"
expect "RunHost: a run whose stderr holds what it must not fails" 1 "output matches 'orvex-host:" -- "" \
  "-DREJECT_OUTPUT=orvex-host: "
rm "$work/says-err"
printf 'as it was\n' >"$work/kept.txt"
printf '%s\n' "$work/copy.txt" >"$work/touches"
expect "RunHost: a run that changes a file it was to keep fails" 1 "orvex-host changed $work/copy.txt" -- "" \
  "-DKEEP=$work/kept.txt|$work/copy.txt"
rm "$work/touches"

script=judge_examples
printf '' >"$work/says"
expect "the examples: a host that plays nothing fails" 1 "without a verdict of a run that held" --
printf 'verdict: 2 steps run, 1 expectation held; step 2 (get) failed at x.json:4\n' >"$work/says"
expect "the examples: a host whose verdict tells a failure fails" 1 "without a verdict of a run that held" --
printf 'verdict: 1 step run, 0 expectations held\n' >"$work/says"
expect "the examples: a host that says the same verdict for every example fails" 1 "without a verdict of a run that held" --
expect "the examples: a host whose every run holds every step passes" 0 "" -- "$work/counting-host"

[ "$failures" -eq 0 ]
