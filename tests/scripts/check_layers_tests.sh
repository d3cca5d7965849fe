#!/usr/bin/env bash
# Runs scripts/check-layers over small fixture trees: a new upward include fails with its file and
# line however it is spelled, an allowed one passes, an allowed one that is gone fails, a list
# longer than the main branch's or one without entries fails, and a folder without a layer fails. With a CMakeLists.txt in the tree, each .cpp must be in its own
# layer's source list and each listed name must be a file.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect <name> <status> <text or ""> -- <check-layers arguments>
  local name="$1" want="$2" text="$3"
  shift 4
  local out status
  out=$("$script" "$@" 2>&1)
  status=$?
  if [ "$status" != "$want" ]; then
    echo "FAIL $name: status $status, wanted $want"; echo "$out"; failures=$((failures + 1)); return
  fi
  if [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: no '$text' in:"; echo "$out"; failures=$((failures + 1)); return
  fi
  echo "ok $name"
}

mkdir -p "$work/src/utilities" "$work/src/plugin" "$work/src/routing/model"
printf '#pragma once\n' >"$work/src/utilities/Low.h"
printf '#pragma once\n#include "utilities/Low.h"\n' >"$work/src/plugin/High.h"
printf '#pragma once\n#include "utilities/Low.h"\n' >"$work/src/routing/model/Types.h"
none="$work/none.txt"  # no list at all
expect "downward includes pass" 0 "" -- "$work/src" "$none"

printf '#include "utilities/Low.h"\n\n#include "plugin/High.h"\n' >"$work/src/utilities/Low.cpp"
expect "a new upward include fails with its file and line" 1 \
  "src/utilities/Low.cpp:3: upward include of plugin/High.h (utilities is below plugin)" -- "$work/src" "$none"

printf '#include "../plugin/High.h"\n' >"$work/src/utilities/Low.cpp"
expect "an upward include relative to the file fails" 1 "src/utilities/Low.cpp:1: upward include of ../plugin/High.h" \
  -- "$work/src" "$none"
printf '#include <plugin/High.h>\n' >"$work/src/utilities/Low.cpp"
expect "an angled upward include fails" 1 "src/utilities/Low.cpp:1: upward include of plugin/High.h" \
  -- "$work/src" "$none"
mkdir -p "$work/src/utilities/plugin"
printf '#pragma once\n' >"$work/src/utilities/plugin/High.h"
printf '#include "plugin/High.h"\n' >"$work/src/utilities/Low.cpp"
expect "a quoted include is looked for beside the file first" 0 "" -- "$work/src" "$none"
rm -r "$work/src/utilities/plugin"
printf '#include "utilities/Low.h"\n\n#include "plugin/High.h"\n' >"$work/src/utilities/Low.cpp"

printf 'src/utilities/Low.cpp -> plugin/High.h\n' >"$work/allowed.txt"
expect "an allowed upward include passes" 0 "" -- "$work/src" "$work/allowed.txt" "$work/allowed.txt"
: >"$work/main.txt"
expect "a list longer than the main branch's fails" 1 "1 entries, the main branch has 0" \
  -- "$work/src" "$work/allowed.txt" "$work/main.txt"
printf '# only a comment\n' >"$work/empty.txt"
printf '#include "utilities/Low.h"\n' >"$work/src/utilities/Low.cpp"
expect "a list without entries fails" 1 "no upward include is left: remove the file" -- "$work/src" "$work/empty.txt"
printf '#include "utilities/Low.h"\n\n#include "plugin/High.h"\n' >"$work/src/utilities/Low.cpp"

printf '#include "utilities/Low.h"\n' >"$work/src/utilities/Low.cpp"
expect "an allowed include that is gone fails" 1 "is no longer included" -- "$work/src" "$work/allowed.txt"

lists="$work/src/CMakeLists.txt"
printf 'set(orvex_sources_utilities\n  utilities/Low.cpp)  # a comment\n' >"$lists"
expect "a source in its layer's list passes" 0 "" -- "$work/src" "$none"

printf '#include "utilities/Low.h"\n' >"$work/src/plugin/High.cpp"
expect "a source in no list fails" 1 "src/plugin/High.cpp: in no source list" -- "$work/src" "$none"

printf 'set(orvex_sources_utilities\n  utilities/Low.cpp\n  plugin/High.cpp)\n' >"$lists"
expect "a source in another layer's list fails" 1 "src/plugin/High.cpp: listed in another layer's" \
  -- "$work/src" "$none"

printf 'set(orvex_sources_utilities utilities/Low.cpp)\nset(orvex_sources_plugin\n  plugin/High.cpp\n  plugin/Gone.cpp)\n' >"$lists"
expect "a listed source that is no file fails" 1 "src/plugin/Gone.cpp is listed but is no file" \
  -- "$work/src" "$none"
rm "$lists"

mkdir -p "$work/src/elsewhere"
printf '#pragma once\n' >"$work/src/elsewhere/Stray.h"
expect "a folder without a layer fails" 1 "src/elsewhere/Stray.h: its folder has no layer" -- "$work/src" "$none"

[ "$failures" -eq 0 ]
