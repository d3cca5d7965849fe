#!/usr/bin/env bash
# Installs the build into a fresh prefix, other than the configured one, and uses it from a copy
# elsewhere, so that nothing can lean on where it was installed: no installed file names the source
# or build tree; the private libraries' sonames are the project's own; the installed orvex-host
# plays the installed phone profile through the installed plug-in with none of the build tree's
# settings, and the families' Bluetooth run installed beside it, and again with the folders' variables empty (what a host other than orvex-host leaves:
# the plug-in's own defaults) after libraries of other projects under the generic names were
# loaded; a program of its own finds the stand-ins' installed profile; the installed host records
# a debug capture through the installed capture library; a client compiles against the installed
# header with pkg-config's flags alone, and a CMake client through the installed package; a
# plug-in taken away from its private libraries is reported as missing one, not as no plug-in.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR CXX [FLAGS]
#   FLAGS: what a program linking the build's libraries needs (its sanitizer)
set -euo pipefail
source=$(realpath "$1")
build=$(realpath "$2")
cxx=$3
sanitizer=${4:-}
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/installed" >"$work/install.log" || { cat "$work/install.log"; fail "the install failed"; }
cp -a "$work/installed" "$work/prefix"
rm -rf "$work/installed"
prefix=$work/prefix
host=$prefix/bin/orvex-host
[ -x "$host" ] || fail "no $host"
plugin=$(find "$prefix" -name 'liborvex.so.[0-9]' | head -n 1)
[ -n "$plugin" ] || fail "no plug-in under $prefix"
if ldd "$plugin" | grep -q "not found"; then ldd "$plugin"; fail "the installed plug-in misses a library"; fi

# Nothing of the machine that built it: not the source tree, the build tree nor the first prefix.
# A sanitizer's build keeps the source paths of its checks for its reports, where no prefix map
# reaches; such a build never ships, so it is held only to the prefix.
if [ -z "$sanitizer" ]; then
  named=$(grep -rlF -e "$source" -e "$build" -e "$work/installed" "$prefix" || true)
else
  named=$(grep -rlF -e "$work/installed" "$prefix" || true)
fi
[ -z "$named" ] || fail "installed files name the source or build tree or where they were installed: $named"

# Every private library the plug-in links is liborvex-<name>.so.<major>; the capture library keeps
# its system name, by which the plug-in maps it (docs/environment.md).
mapfile -d '' libraries < <(find "$prefix" -path '*/orvex/lib*.so*' -type f ! -name 'libJasker.so' -print0)
[ "${#libraries[@]}" -gt 0 ] || fail "no private libraries"
generic=""
for library in "${libraries[@]}"; do
  soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ "$soname" =~ ^liborvex-([a-z]+)\.so\.[0-9]+$ ]] || fail "$library has the soname '$soname'"
  generic="$generic lib${BASH_REMATCH[1]}.so"
done
[[ "$(readelf -d "$plugin")" == *"Library soname: [$(basename "$plugin")]"* ]] || fail "the plug-in's soname is not its name"

# Nothing of the build tree or the suite's environment may stand in for the install.
unset ORVEX_TUNING_ROOT ORVEX_BUNDLE_RESOURCES ORVEX_LIBRARY_PATH_LIBJASKER ORVEX_PRODUCT_PROFILE ORVEX_CAPTURE_ROOT LD_LIBRARY_PATH
export ORVEX_PREFERENCES_DIR=$work/preferences ORVEX_STATE_DIR=$work/state HOME=$work/home
mkdir -p "$ORVEX_PREFERENCES_DIR" "$ORVEX_STATE_DIR" "$HOME"

# The phone played: through the installed plug-in, to its speaker, named from the installed
# strings table, which heard something (its tunings found).
check_phone() {
  grep -q "plug-in  $plugin" "$1" || { cat "$1"; fail "$2: the host did not load the installed plug-in"; }
  grep -q "OrvexDevice_Default output \[pspk \"Speaker\"\]" "$1" || { cat "$1"; fail "$2: the phone did not route to its named speaker"; }
  grep -Eq "Speaker output 0: [0-9]+ frames, ch1 peak 0\.[0-9]*[1-9]" "$1" || { cat "$1"; fail "$2: the phone's speaker heard nothing"; }
}

"$host" --version | grep -Eq '^orvex-host [0-9]+\.[0-9]+' || fail "--version does not print a version"
"$host" --product "$prefix/share/orvex/products/phone.json" >"$work/phone.out" 2>"$work/phone.err" ||
  { cat "$work/phone.out" "$work/phone.err"; fail "the installed host did not play the phone"; }
check_phone "$work/phone.out" "the phone"

# The families' accessory runs the README names are installed and play; the tests' own cases are not.
for run in family_bluetooth tablet_accessories phone_accessories; do
  [ -f "$prefix/share/orvex/scenarios/e2e/$run.json" ] || fail "scenarios/e2e/$run.json is not installed"
done
[ -z "$(find "$prefix/share/orvex/scenarios/e2e" -mindepth 1 -type d)" ] || fail "the tests' own scenario folders are installed"
"$host" --product "$prefix/share/orvex/products/phone.json" --scenario "$prefix/share/orvex/scenarios/e2e/family_bluetooth.json" \
  >"$work/bluetooth.out" 2>"$work/bluetooth.err" ||
  { cat "$work/bluetooth.out" "$work/bluetooth.err"; fail "the installed host did not play the families' Bluetooth run"; }
grep -q 'route: .*output \[phpB ' "$work/bluetooth.out" || { cat "$work/bluetooth.out"; fail "the Bluetooth run did not route to the headset"; }

# Libraries of other projects under the private libraries' generic names, in the process first.
mkdir "$work/foreign"
echo 'int foreign_library(void) { return 1; }' >"$work/foreign/foreign.c"
preload=""
for name in $generic; do
  "$cxx" -x c -shared -fPIC -Wl,-soname,"$name" "$work/foreign/foreign.c" -o "$work/foreign/$name"
  preload="$preload ./$name"
done
# LD_PRELOAD splits at spaces, which the work folder may hold: the libraries are named from their
# own folder. Under the address sanitizer its runtime would have to come first.
(cd "$work/foreign" && ORVEX_TUNING_ROOT= ORVEX_BUNDLE_RESOURCES= LD_PRELOAD="$preload" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  "$host" --product "$prefix/share/orvex/products/phone.json" >"$work/empty.out" 2>"$work/empty.err") ||
  { cat "$work/empty.out" "$work/empty.err"; fail "with the folders' variables empty, the installed host did not play the phone"; }
! grep -q "from LD_PRELOAD cannot be preloaded" "$work/empty.err" ||
  { cat "$work/empty.err"; fail "the other projects' libraries were not loaded"; }
check_phone "$work/empty.out" "with the folders' variables empty"

# A program of its own finds the installed phone profile where the stand-ins look without one set.
cat >"$work/profile.cpp" <<'PROFILE'
#include <iostream>
#include <string>
namespace tellix {
std::string ResolveProfilePath();
}
int main() { std::cout << tellix::ResolveProfilePath() << "\n"; }
PROFILE
tellix=$(find "$prefix" -name 'liborvex-tellix.so.[0-9]')
"$cxx" $sanitizer "$work/profile.cpp" "$tellix" -Wl,-rpath,"$(dirname "$tellix")" -o "$work/profile" ||
  fail "a program does not link the installed stand-ins"
found=$("$work/profile")
[ "$found" = "$prefix/share/orvex/products/phone.json" ] || fail "the stand-ins' own profile is '$found'"

# A debug capture of an internal build: the user output recorded by the installed capture library.
mkdir "$work/capture-preferences"
cat >"$work/capture-preferences/quarnell.audio.orvex.plist" <<'PREFERENCES'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CaptureIOData</key><true/></dict></plist>
PREFERENCES
ORVEX_PREFERENCES_DIR=$work/capture-preferences ORVEX_CAPTURE_ROOT=$work/captures \
  "$host" --product "$source/tests/e2e/profiles/internal-generic.json" --out "$work/capture-out" >"$work/capture.out" 2>"$work/capture.err" ||
  { cat "$work/capture.out" "$work/capture.err"; fail "the installed host did not play the internal build"; }
[ "$(stat -c %s "$work/captures/OX/vdef0_OXT_BuiltInSpeaker.wav" 2>/dev/null || echo 0)" -gt 44 ] ||
  { cat "$work/capture.err"; fail "the installed host recorded no capture"; }

pc=$(dirname "$(find "$prefix" -name orvex.pc | head -n 1)")
[ -n "$pc" ] || fail "no orvex.pc"
cat >"$work/client.cpp" <<'CLIENT'
#include <orvex/OrvexPlugInProperties.h>
// A route request as a client builds it: the record of a set with a reply.
static_assert(sizeof(PlugInRequestData) == 32, "");
static_assert(kOrvexPlugInPropertyRouteConfiguration == corvail::FourCC("rtcf"), "");
int main() {
  void* reply = nullptr;
  PlugInRequestData record;
  record.mReply = &reply;
  record.mReplySize = sizeof(reply);
  return record.mRequestSize == 0 && kOrvexPlugInRouteConfigurationCategoryKey[0] == 'c' ? 0 : 1;
}
CLIENT
# pkg-config escapes a blank in a path as a shell reads it.
eval "flags=($(PKG_CONFIG_PATH=$pc pkg-config --cflags orvex))"
"$cxx" -std=c++17 "${flags[@]}" "$work/client.cpp" -o "$work/client" || fail "a client does not compile against the installed header"
"$work/client" || fail "the client's record is not as built"
if "$cxx" -std=c++14 "${flags[@]}" -fsyntax-only "$work/client.cpp" 2>"$work/cxx14.err"; then fail "the header compiled as C++14"; fi
grep -q "needs C++17" "$work/cxx14.err" || { cat "$work/cxx14.err"; fail "the header does not say it needs C++17"; }

# The CMake package gives the same header to a CMake client.
mkdir "$work/cmake-client"
cp "$work/client.cpp" "$work/cmake-client/"
cat >"$work/cmake-client/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.21)
project(OrvexClient CXX)
find_package(Orvex 0 REQUIRED)
add_executable(client client.cpp)
target_link_libraries(client PRIVATE Orvex::headers)
PROJECT
cmake -S "$work/cmake-client" -B "$work/cmake-client/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  >"$work/cmake-client.log" 2>&1 && cmake --build "$work/cmake-client/build" >>"$work/cmake-client.log" 2>&1 ||
  { cat "$work/cmake-client.log"; fail "a CMake client does not build against the installed package"; }

mkdir "$work/lone"
cp "$plugin" "$work/lone/"
status=0
"$host" --plugin "$work/lone/$(basename "$plugin")" >"$work/lone.out" 2>"$work/lone.err" || status=$?
[ "$status" -eq 1 ] || { cat "$work/lone.err"; fail "a plug-in without its libraries exited $status, not 1"; }
grep -Eq "a library it needs is missing: liborvex-[a-z]+\.so\.[0-9]+" "$work/lone.err" ||
  { cat "$work/lone.err"; fail "a plug-in without its libraries is not reported as missing one"; }
[ ! -s "$work/lone.out" ] || { cat "$work/lone.out"; fail "a plug-in that cannot be loaded printed on stdout"; }
echo "install test: the moved install names no build path, plays with its own defaults, captures, builds clients"
