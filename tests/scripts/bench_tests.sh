#!/usr/bin/env bash
# Runs scripts/bench over a small tree of its own (--programs): one benchmark program that writes
# its results and logs what a case gives it. A line at the Error level fails the run naming the
# program, with or without its line end; a program that logs nothing worse passes.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

# The program writes the results file it is given and logs the case's lines on stderr. The path it
# reads is quoted for the shell that runs it: the temporary folder may hold a blank or a quote.
mkdir -p "$work/tree/sub"
cat >"$work/tree/sub/route_bench" <<EOF
#!/usr/bin/env bash
for argument; do
  case "\$argument" in --benchmark_out=*) echo '{"benchmarks": []}' >"\${argument#--benchmark_out=}" ;; esac
done
echo "route_bench ran"
cat $(printf %q "$work/logged") >&2
EOF
chmod +x "$work/tree/sub/route_bench"

head="2026-01-01 00:00:00.000000 quarnell.corvail:ox_rtmgr "
failed="bench: route_bench logged 1 error line (Error, Fault, precondition, assertion, exception)"
# name|status|what the program logs (\n ends a line)|a text the output holds
cases=(
  "a program's error line fails the run|1|$head Error: Route.cpp:1 went wrong\n|$failed"
  "a program's last error line without its line end fails the run|1|$head Error: Route.cpp:1 went wrong|$failed"
  "a program that logs no error passes|0|$head Default: Route.cpp:1 a note\n|a note"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name status logged text <<<"$entry"
  printf '%b' "$logged" >"$work/logged"
  expect "$name" "$status" "$text" -- --programs "$work/tree"
done

[ "$failures" -eq 0 ]
