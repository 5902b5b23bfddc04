#!/usr/bin/env bash
# Checks cmake/test_launcher.sh: a passed run whose only failure is the leak
# checker's tracer crash runs again, twice at most; a leak, a failed test, a run that
# never said it passed or a tracer crash that repeats still fails.
set -u
launcher="$(dirname "$0")/test_launcher.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# fake: fails FAKE_FAILS times (1 by default; always with FAKE_ALWAYS) with
# stderr FAKE_ERR, then passes; stdout FAKE_OUT every time.
cat >"$work/fake" <<'FAKE'
#!/usr/bin/env bash
printf '%b' "$FAKE_OUT"
echo run >>"$FAKE_STATE"
if [ "$(wc -l <"$FAKE_STATE")" -le "${FAKE_FAILS:-1}" ] || [ -n "${FAKE_ALWAYS:-}" ]; then
  printf '%b' "$FAKE_ERR" >&2
  exit 1
fi
exit 0
FAKE
chmod +x "$work/fake"

tracer='Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0\n==1==LeakSanitizer has encountered a fatal error.\n'
passed='[==========] 1 test ran.\n[  PASSED  ] 1 test.\n'
check() {  # name expected-rc expected-runs err out [always [arguments...]]
  local name=$1 want=$2 runs=$3
  rm -f "$work/state"
  FAKE_ERR=$4 FAKE_OUT=$5 FAKE_STATE="$work/state" FAKE_ALWAYS=${6:-} "$launcher" "$work/fake" "${@:7}" \
    >"$work/out" 2>"$work/err"
  local rc=$? seen
  seen=$(grep -c 'running once more' "$work/err")
  if [ $rc -ne "$want" ] || [ "$seen" -ne $((runs - 1)) ]; then
    echo "FAIL $name: exit $rc (want $want), reruns $seen (want $((runs - 1)))"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "tracer crash after a pass runs again" 0 2 "$tracer" "$passed"
check "tracer crash after a replay that passed runs again" 0 2 "3 inputs replayed\n$tracer" ""
check "a replay that never said it passed fails at once" 1 1 "replaying a (3 bytes)\n$tracer" ""
check "a program that said nothing fails at once" 1 1 "$tracer" ""
check "tracer crash after a pass in colour runs again" 0 2 "$tracer" \
  '\033[0;32m[==========] \033[m1 test ran.\n\033[0;32m[  PASSED  ] \033[m1 test.\n'
check "a failed test in colour beside the crash fails at once" 1 1 "$tracer" \
  '\033[0;32m[==========] \033[m1 test ran.\n\033[0;31m[  FAILED  ] \033[m1 test.\n'
check "a test listing that met the crash runs again" 0 2 "$tracer" "Suite.\n  Case\n" "" --gtest_list_tests
check "tracer crash every time fails" 1 3 "$tracer" "$passed" always
FAKE_FAILS=2 check "tracer crash twice running, then a pass" 0 3 "$tracer" "$passed"
check "a leak beside the crash fails at once" 1 1 "${tracer}ERROR: LeakSanitizer: detected memory leaks\n" "$passed"
check "a failed test beside the crash fails at once" 1 1 "$tracer" '[==========] 1 test ran.\n[  FAILED  ] 1 test.\n'
check "a sanitizer error beside the crash fails at once" 1 1 "${tracer}x.cpp:1: runtime error: overflow\n" "$passed"
check "any other failure fails at once" 1 1 "boom\n" "$passed"
exit $((failures > 0))
