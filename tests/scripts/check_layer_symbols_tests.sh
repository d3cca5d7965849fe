#!/usr/bin/env bash
# Runs scripts/check-layer-symbols over objects of two small layers: a call of the lower layer into
# a function only the higher one defines fails with both layers named, wherever the object's path
# leads (through a space too), a call downward or to a function both define passes.
set -uo pipefail
script="$1"
compiler="${2:-c++}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

layer() {  # layer <name> <source>: compiles the source as the layer's one object
  mkdir -p "$work/build/src/layer-objects" "$work/obj"
  printf '%s\n' "$2" >"$work/obj/$1.cpp"
  "$compiler" -c -o "$work/obj/$1.o" "$work/obj/$1.cpp" || exit 1
  printf '%s\n' "$work/obj/$1.o" >"$work/build/src/layer-objects/$1.txt"
}

mkdir -p "$work/src"
printf 'set(orvex_layers low high)\nset(orvex_layer_folders_low low)\nset(orvex_layer_folders_high high)\n' \
  >"$work/src/CMakeLists.txt"

layer low 'int Low() { return 1; }'
layer high 'int Low(); int High() { return Low(); }'
expect "a call downward passes" 0 "" -- "$work/build" "$work/src"

layer low 'int High(); int Low() { return High(); }'
expect "a call into a function only a higher layer defines fails" 1 "orvex_low: calls High(), which only orvex_high defines" -- "$work/build" "$work/src"

layer low 'inline int Shared() { return 2; } int Low() { return Shared(); }'
layer high 'inline int Shared() { return 2; } int Low(); int High() { return Shared() + Low(); }'
expect "a call to a function both layers define passes" 0 "" -- "$work/build" "$work/src"

# The same upward call, its object named through a folder whose name holds a space.
layer low 'int High(); int Low() { return High(); }'
ln -s "$work/obj" "$work/a folder"
printf '%s\n' "$work/a folder/low.o" >"$work/build/src/layer-objects/low.txt"
expect "an object named through a path with a space is read too" 1 "orvex_low: calls High(), which only orvex_high defines" -- "$work/build" "$work/src"

[ "$failures" -eq 0 ]
