# What the script tests share, sourced by each: `expect <name> <status> <text or ""> -- <arguments>`
# runs "$script" with the arguments and checks its exit status and that its output holds the text,
# line breaks and runs of blanks read as one blank (a tool such as CMake wraps a message's words
# wherever a long path puts them); it prints "ok <name>" or the failure and counts failures in
# $failures. `flat` is that reading of its standard input.
failures=0

flat() { tr -s '[:space:]' ' '; }

expect() {
  local name="$1" want="$2" text="$3"
  shift 4
  local out status
  out=$("$script" "$@" 2>&1)
  status=$?
  if [ "$status" != "$want" ]; then
    echo "FAIL $name: status $status, wanted $want"; echo "$out"; failures=$((failures + 1)); return
  fi
  if [ -n "$text" ] && ! printf '%s' "$out" | flat | grep -qF -- "$(printf '%s' "$text" | flat)"; then
    echo "FAIL $name: no '$text' in:"; echo "$out"; failures=$((failures + 1)); return
  fi
  echo "ok $name"
}
