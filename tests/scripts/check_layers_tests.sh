#!/usr/bin/env bash
# Runs scripts/check-layers over small fixture trees: an upward include fails with its file and
# line however it is spelled, and a folder without a layer fails. With a CMakeLists.txt in the
# tree, each .cpp must be in its own layer's source list and each listed name must be a file.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

mkdir -p "$work/src/utilities" "$work/src/plugin" "$work/src/routing/model"
printf '#pragma once\n' >"$work/src/utilities/Low.h"
printf '#pragma once\n#include "utilities/Low.h"\n' >"$work/src/plugin/High.h"
printf '#pragma once\n#include "utilities/Low.h"\n' >"$work/src/routing/model/Types.h"
expect "downward includes pass" 0 "" -- "$work/src"

printf '#include "utilities/Low.h"\n\n#include "plugin/High.h"\n' >"$work/src/utilities/Low.cpp"
expect "an upward include fails with its file and line" 1 \
  "src/utilities/Low.cpp:3: upward include of plugin/High.h (utilities is below plugin)" -- "$work/src"

printf '#include "../plugin/High.h"\n' >"$work/src/utilities/Low.cpp"
expect "an upward include relative to the file fails" 1 "src/utilities/Low.cpp:1: upward include of ../plugin/High.h" \
  -- "$work/src"
printf '#include <plugin/High.h>\n' >"$work/src/utilities/Low.cpp"
expect "an angled upward include fails" 1 "src/utilities/Low.cpp:1: upward include of plugin/High.h" \
  -- "$work/src"
mkdir -p "$work/src/utilities/plugin"
printf '#pragma once\n' >"$work/src/utilities/plugin/High.h"
printf '#include "plugin/High.h"\n' >"$work/src/utilities/Low.cpp"
expect "a quoted include is looked for beside the file first" 0 "" -- "$work/src"
rm -r "$work/src/utilities/plugin"
printf '#include "utilities/Low.h"\n' >"$work/src/utilities/Low.cpp"

lists="$work/src/CMakeLists.txt"
printf 'set(orvex_sources_utilities\n  utilities/Low.cpp)  # a comment\n' >"$lists"
expect "a source in its layer's list passes" 0 "" -- "$work/src"

printf '#include "utilities/Low.h"\n' >"$work/src/plugin/High.cpp"
expect "a source in no list fails" 1 "src/plugin/High.cpp: in no source list" -- "$work/src"

printf 'set(orvex_sources_utilities\n  utilities/Low.cpp\n  plugin/High.cpp)\n' >"$lists"
expect "a source in another layer's list fails" 1 "src/plugin/High.cpp: listed in another layer's" \
  -- "$work/src"

printf 'set(orvex_sources_utilities utilities/Low.cpp)\nset(orvex_sources_plugin\n  plugin/High.cpp\n  plugin/Gone.cpp)\n' >"$lists"
expect "a listed source that is no file fails" 1 "src/plugin/Gone.cpp is listed but is no file" \
  -- "$work/src"
rm "$lists"

mkdir -p "$work/src/elsewhere"
printf '#pragma once\n' >"$work/src/elsewhere/Stray.h"
expect "a folder without a layer fails" 1 "src/elsewhere/Stray.h: its folder has no layer" -- "$work/src"

[ "$failures" -eq 0 ]
