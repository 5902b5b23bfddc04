#!/usr/bin/env bash
# Checks cmake/test_launcher.sh: a passed run whose only failure is the leak
# checker's tracer crash runs again, twice at most; a leak, a failed test, a run that
# never said it passed or a tracer crash that repeats still fails, and so
# does a run that ends with code 0 before it said that it passed. A run with
# a skipped case is shown skipped, and fails under CI=true unless the skip was
# expected. A run that ctest kills at its limit shows its output so far and
# leaves no file behind.
set -u
launcher="$(dirname "$0")/test_launcher.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# fake: fails FAKE_FAILS times (1 by default; always with FAKE_ALWAYS) with
# stderr FAKE_ERR and exit code FAKE_CODE (1 by default), then passes; stdout
# FAKE_OUT every time, after the start of a suite of FAKE_LINES passing
# cases when that is set, and stderr FAKE_SAY every time.
cat >"$work/fake" <<'FAKE'
#!/usr/bin/env bash
if [ -n "${FAKE_LINES:-}" ]; then
  echo "[==========] Running $FAKE_LINES tests from 1 test suite."
  seq "$FAKE_LINES" | awk '{ print "[ RUN      ] Long.Case" $1; print "[       OK ] Long.Case" $1 " (0 ms)" }'
fi
printf '%b' "$FAKE_OUT"
printf '%b' "${FAKE_SAY:-}" >&2
echo run >>"$FAKE_STATE"
if [ "$(wc -l <"$FAKE_STATE")" -le "${FAKE_FAILS:-1}" ] || [ -n "${FAKE_ALWAYS:-}" ]; then
  printf '%b' "$FAKE_ERR" >&2
  exit "${FAKE_CODE:-1}"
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
FAKE_SAY="3 inputs replayed\n" check "tracer crash after a replay that passed runs again" 0 2 "$tracer" ""
check "a replay that never said it passed fails at once" 1 1 "replaying a (3 bytes)\n$tracer" ""
# Long output: the check that it passed reads all of it.
FAKE_LINES=20000 check "tracer crash after a long pass runs again" 0 2 "$tracer" "$passed"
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
FAKE_CODE=77 CI=true check "a failure exiting 77 is no skip" 1 1 "boom\n" "$passed"

# A program that ends with code 0 before its last case, or before it said
# that it passed, fails.
ended='[==========] Running 2 tests from 1 test suite.\n[ RUN      ] S.A\n[       OK ] S.A (0 ms)\n[ RUN      ] S.B\n'
FAKE_FAILS=0 check "a suite ending with code 0 in a case fails" 1 1 "" "$ended"
if grep -q 'ended early' "$work/err"; then
  echo "ok   an early end says so"
else
  echo "FAIL an early end does not say so: $(cat "$work/err")"
  failures=$((failures + 1))
fi
FAKE_FAILS=0 check "a program ending with code 0 before its first case fails" 1 1 "" ""
FAKE_FAILS=0 FAKE_SAY="replaying a (3 bytes)\n" check "a replay ending with code 0 before its count fails" 1 1 "" ""
FAKE_FAILS=0 FAKE_SAY="3 inputs replayed\n" check "a replay that said its count passes" 0 1 "" ""
FAKE_FAILS=0 FAKE_LINES=20000 check "a long pass passes" 0 1 "" "$passed"

# Skips: GoogleTest's output of a run whose cases passed (exit 0), or of one
# in which a case failed.
skip='[ RUN      ] S.Font\nx.cpp:3: Skipped\nno font: scripts/install-deps installs it\n[  SKIPPED ] S.Font (0 ms)\n'
lanes='[ RUN      ] S.Lanes\nx.cpp:9: Skipped\nexpected: the processor has no eight lanes\n[  SKIPPED ] S.Lanes (1 ms)\n'
ran='[ RUN      ] S.Ok\n[       OK ] S.Ok (0 ms)\n'
set_up='x.cpp:2: Skipped\nno face\n[ RUN      ] T.One\n[       OK ] T.One (0 ms)\n'
global='[----------] Global test environment set-up.\nx.cpp:2: Skipped\nno display\nno display\n[----------] Global test environment tear-down\n'
stray='cache: Skipped\n'
passed_skips='[==========] 3 tests ran.\n[  PASSED  ] 1 test.\n[  SKIPPED ] 2 tests, listed below:\n[  SKIPPED ] S.Font\n[  SKIPPED ] S.Lanes\n'
failed='[==========] 2 tests ran.\n[  FAILED  ] 1 test.\n'
check_skip() {  # name CI expected-rc expected-lines out [always]
  rm -f "$work/state"
  CI=$2 FAKE_FAILS=0 FAKE_ERR="" FAKE_OUT=$5 FAKE_STATE="$work/state" FAKE_ALWAYS=${6:-} "$launcher" "$work/fake" "${@:7}" \
    >"$work/out" 2>"$work/err"
  local rc=$? said
  said=$(grep '^test_launcher: skipped: ' "$work/err" | sed 's/^test_launcher: skipped: //' | paste -sd '|')
  if [ $rc -ne "$3" ] || [ "$said" != "$4" ]; then
    echo "FAIL $1: exit $rc (want $3), said \"$said\" (want \"$4\")"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}
check_skip "no skip passes" "" 0 "" "$ran$passed"
check_skip "no skip passes under CI" true 0 "" "$ran$passed"
check_skip "a skip is shown skipped" "" 77 "S.Font (unexpected)" "$skip$ran$passed_skips"
check_skip "a skip fails under CI" true 1 "S.Font (unexpected)|S.Lanes (expected)" "$skip$lanes$ran$passed_skips"
check_skip "an expected skip is shown skipped under CI" true 77 "S.Lanes (expected)" "$lanes$ran$passed_skips"
check_skip "a skip in a suite's set-up is shown skipped" "" 77 "T.(set-up) (unexpected)" "$set_up$passed"
check_skip "a skip in the global set-up is shown skipped" "" 77 "(global-set-up) (unexpected)" "$global$passed"
check_skip "a skip in the global set-up fails under CI" true 1 "(global-set-up) (unexpected)" "$global$passed"
check_skip "a line that only ends like a skip is none" true 0 "" "$stray$ran$passed"
check_skip "a failure beside a skip fails" "" 1 "" "$skip$failed" always
check_skip "a listing is no skip" true 0 "" "$skip$passed_skips" "" --gtest_list_tests

# A suite that ctest kills at its time limit shows the case under way and
# its last lines, and leaves no file in the temporary folder.
mkdir -p "$work/killed/tmp"
printf '#!/bin/sh\necho "[ RUN      ] Slow.Hangs"\necho "the last line"\nexec sleep 60\n' >"$work/killed/hangs"
chmod +x "$work/killed/hangs"
cat >"$work/killed/CTestTestfile.cmake" <<TESTFILE
add_test(hangs [==[$(cd "$(dirname "$launcher")" && pwd)/test_launcher.sh]==] [==[$work/killed/hangs]==])
set_tests_properties(hangs PROPERTIES TIMEOUT 5 ENVIRONMENT TMPDIR=$work/killed/tmp)
TESTFILE
(cd "$work/killed" && ctest --output-on-failure >"$work/killed/out" 2>&1)
if ! grep -q 'Timeout' "$work/killed/out" || ! grep -q 'Slow.Hangs' "$work/killed/out" ||
   ! grep -q 'the last line' "$work/killed/out"; then
  echo "FAIL a killed suite shows nothing: $(cat "$work/killed/out")"
  failures=$((failures + 1))
else
  echo "ok   a killed suite shows its output so far"
fi
if [ -n "$(ls -A "$work/killed/tmp")" ]; then
  echo "FAIL a killed suite left files: $(ls -A "$work/killed/tmp")"
  failures=$((failures + 1))
else
  echo "ok   a killed suite leaves no file behind"
fi
exit $((failures > 0))
