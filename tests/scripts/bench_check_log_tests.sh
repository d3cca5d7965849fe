#!/usr/bin/env bash
# Runs scripts/bench-check-log, the check scripts/bench makes of each benchmark program's stderr,
# over one log line a case: an assertion failure or an exception fails naming the program, other
# lines pass through, and what a program logs by design passes, counted instead of shown.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

stamp="2026-01-01 00:00:00.000000 quarnell.corvail"
# name|program|status|the line logged|a text the output holds
cases=(
  "an error line passes through|aggregate_io_bench|0|$stamp:ox_stream Error: Stream.cpp:1 a stream error|a stream error"
  "an assertion failure fails naming the program|aggregate_io_bench|1|$stamp:ox_utils Error: Port.cpp:1 ASSERTION FAILURE: \"A Port was not torn down\"|bench: aggregate_io_bench logged 1 assertion or exception lines"
  "an exception fails naming the program|plugin_io_bench|1|$stamp:ox_utils Error: Manager.cpp:1 EXCEPTION (std::logic_error) [x]: \"x\"|bench: plugin_io_bench logged 1 assertion"
  "the generic product's start-up assertion is by design|plugin_io_bench|0|$stamp:ox_utils Error: Factory.cpp:1 ASSERTION FAILURE: \"Product: 0 does not support built in mics\"|not shown (the generic product's start-up: 1)"
  "buffers lost on the free-running clock are by design|route_change_phone_bench|0|$stamp:ox_oxdevc Error: IO.cpp:1 [ vdef ] lost 5 buffers on last start/stop cycle.|not shown (buffers lost on the free-running clock: 1)"
  "buffers lost elsewhere are shown|plugin_io_bench|0|$stamp:ox_oxdevc Error: IO.cpp:1 [ vdef ] lost 5 buffers on last start/stop cycle.|lost 5 buffers"
  "the missing analysis library is by design|aggregate_io_bench|0|$stamp:default Error: dlerror : libGorvane Pelvar: /usr/local/lib/libGorvane.so: cannot open shared object file: No such file or directory|not shown (the optional analysis library, not installed: 1)"
  "an analysis library that fails to load is shown|plugin_io_bench|0|$stamp:default Error: dlerror : libGorvane Pelvar: /usr/lib/libGorvane.so: undefined symbol: PelvarOpen|undefined symbol: PelvarOpen"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name program status line text <<<"$entry"
  printf '%s\n' "$line" >"$work/log"
  expect "$name" "$status" "$text" -- "$program" "$work/log"
done

[ "$failures" -eq 0 ]
