#!/usr/bin/env bash
# Runs scripts/bench-check-log, the check scripts/bench makes of each benchmark program's stderr,
# over one log line a case: an entry at the Error level or worse, and a failed precondition or
# assertion or an exception anywhere, fail naming the program (the last line too, without its line
# end); other lines pass through, and what a program logs by design passes, counted instead of shown.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

time="2026-01-01 00:00:00.000000"
stamp="$time quarnell.corvail"
failed="error line (Error, Fault, precondition, assertion, exception)"
tab=$'\t'  # each further line of an entry begins with one
# name|program|status|the line logged|a text the output holds
cases=(
  "an error line fails naming the program|aggregate_io_bench|1|$stamp:ox_dsp    Error: PlaybackDosimetry.cpp:95 PlaybackDosimetry : Fetched invalid sensitivity from device [3]: nan|bench: aggregate_io_bench logged 1 $failed"
  "a fault line fails|plugin_io_bench|1|$stamp:ox_io     Fault: IO.cpp:1 a fault|bench: plugin_io_bench logged 1 $failed"
  "a failed precondition fails|plugin_io_bench|1|$stamp:ox_utils  Error: Aggregates.cpp:109 PRECONDITION FAILURE (std::logic_error).|logged 1 $failed"
  "an assertion failure fails|aggregate_io_bench|1|$stamp:ox_utils  Error: Port.cpp:1 ASSERTION FAILURE: \"A Port was not torn down\"|logged 1 $failed"
  "an exception fails|plugin_io_bench|1|$stamp:ox_utils  Error: Manager.cpp:1 EXCEPTION (std::logic_error) [x]: \"x\"|logged 1 $failed"
  "a failure further down an entry fails|plugin_io_bench|1|${tab}EXCEPTION (std::logic_error): \"x\"|logged 1 $failed"
  "a line further down an entry is no entry of its own|plugin_io_bench|0|${tab}$stamp:ox_io     Fault: IO.cpp:1 a UID's line|a UID's line"
  "a default line passes through|aggregate_io_bench|0|$stamp:ox_stream Default: Stream.cpp:1 a stream note, Error: none|a stream note"
  "the generic product's start-up assertion is by design|plugin_io_bench|0|$stamp:ox_utils  Error: Factory.cpp:1 ASSERTION FAILURE: \"Product: 0 does not support built in mics\"|not shown (the generic product's start-up: 1)"
  "buffers lost on the free-running clock are by design|route_change_phone_bench|0|$stamp:ox_oxdevc Error: IO.cpp:1 [ vdef ] lost 5 buffers on last start/stop cycle.|not shown (buffers lost on the free-running clock: 1)"
  "buffers lost elsewhere fail|plugin_io_bench|1|$stamp:ox_oxdevc Error: IO.cpp:1 [ vdef ] lost 5 buffers on last start/stop cycle.|lost 5 buffers"
  "the missing analysis library is by design|aggregate_io_bench|0|$time default Error: dlerror : libGorvane Pelvar: /usr/local/lib/libGorvane.so: cannot open shared object file: No such file or directory|not shown (the optional analysis library, not installed: 1)"
  "real-time scheduling the user may not have is by design|plugin_io_bench|0|$time corvail:io Error: real-time scheduling refused (Operation not permitted): IO threads run at normal priority|not shown (real-time scheduling, which this user may not have: 1)"
  "real-time scheduling refused otherwise fails|plugin_io_bench|1|$time corvail:io Error: real-time scheduling refused (Invalid argument): IO threads run at normal priority|refused (Invalid argument)"
  "an analysis library that fails to load fails|plugin_io_bench|1|$time default Error: dlerror : libGorvane Pelvar: /usr/lib/libGorvane.so: undefined symbol: PelvarOpen|undefined symbol: PelvarOpen"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name program status line text <<<"$entry"
  printf '%s\n' "$line" >"$work/log"
  expect "$name" "$status" "$text" -- "$program" "$work/log"
done
# The last line of a log is read without its line end too.
printf '%s' "$stamp:ox_rtmgr  Error: Route.cpp:1 the last line" >"$work/log"
expect "an error line without its line end fails" 1 "bench: plugin_io_bench logged 1 $failed" -- plugin_io_bench "$work/log"

[ "$failures" -eq 0 ]
