#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it from there: the installed orvex-host plays
# the installed phone profile through the installed plug-in with none of the build tree's
# settings, a client compiles against the installed header with pkg-config's flags alone, and a
# plug-in taken away from its private libraries is reported as missing one, not as no plug-in.
# A CMake client finds the header through the installed package.
# Usage: install_test.sh BUILD_DIR CXX
set -euo pipefail
build=$1
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "the install failed"; }
host=$prefix/bin/orvex-host
[ -x "$host" ] || fail "no $host"
plugin=$(find "$prefix" -name 'liborvex.so.[0-9]' | head -n 1)
[ -n "$plugin" ] || fail "no plug-in under $prefix"
if ldd "$plugin" | grep -q "not found"; then ldd "$plugin"; fail "the installed plug-in misses a library"; fi

# Nothing of the build tree or the suite's environment may stand in for the install.
unset ORVEX_TUNING_ROOT ORVEX_BUNDLE_RESOURCES ORVEX_LIBRARY_PATH_LIBJASKER ORVEX_PRODUCT_PROFILE LD_LIBRARY_PATH
export ORVEX_PREFERENCES_DIR=$work/preferences ORVEX_STATE_DIR=$work/state HOME=$work/home
mkdir -p "$ORVEX_PREFERENCES_DIR" "$ORVEX_STATE_DIR" "$HOME"

"$host" --version | grep -Eq '^orvex-host [0-9]+\.[0-9]+' || fail "--version does not print a version"
"$host" --product "$prefix/share/orvex/products/phone.json" >"$work/phone.out" 2>"$work/phone.err" ||
  { cat "$work/phone.out" "$work/phone.err"; fail "the installed host did not play the phone"; }
grep -q "plug-in  $plugin" "$work/phone.out" || { cat "$work/phone.out"; fail "the host did not load the installed plug-in"; }
grep -q "OrvexDevice_Default output \[pspk \"Speaker\"\]" "$work/phone.out" || { cat "$work/phone.out"; fail "the phone did not route to its speaker"; }
grep -Eq "Speaker output 0: [0-9]+ frames, ch1 peak 0\.[0-9]*[1-9]" "$work/phone.out" ||
  { cat "$work/phone.out"; fail "the phone's speaker heard nothing"; }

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
flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags orvex)
"$cxx" -std=c++17 $flags "$work/client.cpp" -o "$work/client" || fail "a client does not compile against the installed header"
"$work/client" || fail "the client's record is not as built"
if "$cxx" -std=c++14 $flags -fsyntax-only "$work/client.cpp" 2>"$work/cxx14.err"; then fail "the header compiled as C++14"; fi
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
echo "install test: the installed system plays, a client compiles, a missing library is named"
