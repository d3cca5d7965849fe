# What the script tests share, sourced by each: `expect <name> <status> <text or ""> -- <arguments>`
# runs "$script" with the arguments and checks its exit status and that its output holds the text;
# it prints "ok <name>" or the failure and counts failures in $failures.
failures=0

expect() {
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
