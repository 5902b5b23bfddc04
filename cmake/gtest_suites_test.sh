#!/usr/bin/env bash
# Checks cmake/gtest_suites.cmake through ctest: each suite of a program is
# one test running its cases by filter (typed and parameterised suites too)
# and costs its count of cases; a listing that fails or ends early is a
# failing test and is kept nowhere, so the program is listed again once it
# lists. Disabled cases are not run; each case of a program run case by case
# is a test, run under the guard with the program's limit.
#   cmake/gtest_suites_test.sh <test_guard>
set -u
guard=$1
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

cat >"$work/CTestTestfile.cmake" <<TESTFILE
set(TARVEL_SUITES_NAME fake)
set(TARVEL_SUITES_PROGRAM [==[$work/fake]==])
set(TARVEL_SUITES_GUARD [==[$guard]==])
set(TARVEL_SUITES_LIMIT 60)
set(TARVEL_SUITES_LAUNCHER [==[$here/test_launcher.sh]==])
set(TARVEL_SUITES_LIST [==[$work/fake_suites.cmake]==])
set(TARVEL_SUITES_DIRECTORY [==[$work]==])
set(TARVEL_SUITES_PROPERTIES TIMEOUT;180;ENVIRONMENT;FAKE_SEEN=yes)
include([==[$here/gtest_suites.cmake]==])
TESTFILE

# A program that cannot list its tests.
printf '#!/bin/sh\necho "cannot start" >&2\nexit 3\n' >"$work/fake"
chmod +x "$work/fake"
(cd "$work" && ctest --output-on-failure >"$work/out" 2>&1) && fail "a failed listing passed"
grep -q 'fake:list' "$work/out" && grep -q 'cannot start' "$work/out" || fail "a failed listing says nothing: $(cat "$work/out")"
[ -e "$work/fake_suites.cmake" ] && fail "a failed listing was kept"

# One whose listing ends with code 0 before it has named every case (a
# library that ends the process): the suites it named pass, the others would
# never run.
cat >"$work/fake" <<'FAKE'
#!/bin/sh
if [ "$1" = --gtest_list_tests ]; then
  printf 'Plain.\n  One\n'
  exit 0
fi
printf '[==========] ran\n[  PASSED  ] 1 test.\n'
FAKE
(cd "$work" && ctest --output-on-failure >"$work/out" 2>&1) && fail "a listing that ended early passed"
grep -q 'ended before it had listed every case' "$work/out" || fail "an early end says nothing: $(cat "$work/out")"
[ -e "$work/fake_suites.cmake" ] && fail "a listing that ended early was kept"

# The same program once it lists (newer than nothing kept): GoogleTest's
# listing, with the line gtest_main prints first. A run says which filter it
# got and whether it had the tests' environment.
cat >"$work/fake" <<'FAKE'
#!/bin/sh
if [ "$1" = --gtest_list_tests ]; then
  printf 'Running main() from gtest_main.cc\nPlain.\n  One\n  Two\n  DISABLED_Child\nTyped/0.  # TypeParam = int\n  Three\nScreens/Param.\n  Four/0  # GetParam() = 1\n  Four/1  # GetParam() = 2\n  Four/2  # GetParam() = 3\nChild.\n  DISABLED_Probe\nDISABLED_Off.\n  Five\n'
  # Last, the file of the listing it was asked for.
  echo '{ "tests": 10 }' >"${2#--gtest_output=json:}"
  exit 0
fi
echo "ran $1 $FAKE_SEEN" >>"$(dirname "$0")/runs"
printf '[==========] ran\n[  PASSED  ] 1 test.\n'
FAKE
(cd "$work" && ctest >"$work/out" 2>&1) || fail "the suites failed: $(cat "$work/out")"
sort "$work/runs" >"$work/seen"
printf 'ran --gtest_filter=Plain.* yes\nran --gtest_filter=Screens/Param.* yes\nran --gtest_filter=Typed/0.* yes\n' >"$work/want"
cmp -s "$work/seen" "$work/want" || fail "runs: $(cat "$work/seen")"
for cost in 'fake:Plain.*COST 2' 'fake:Typed/0.*COST 1' 'fake:Screens/Param.*COST 3'; do
  grep -q "$cost" "$work/fake_suites.cmake" || fail "no $cost"
done
grep -q -F "add_test([==[fake:Plain]==] [==[$guard]==] --limit 60 [==[$here/test_launcher.sh]==]" \
  "$work/fake_suites.cmake" || fail "not run under the guard: $(cat "$work/fake_suites.cmake")"


# The same program case by case.
rm -f "$work/runs" "$work/fake_suites.cmake"
sed -i 's/^include(/set(TARVEL_SUITES_EACH_CASE TRUE)\ninclude(/' "$work/CTestTestfile.cmake"
(cd "$work" && ctest >"$work/out" 2>&1) || fail "the cases failed: $(cat "$work/out")"
sort "$work/runs" >"$work/seen"
printf 'ran --gtest_filter=%s yes\n' Plain.One Plain.Two Screens/Param.Four/0 Screens/Param.Four/1 \
  Screens/Param.Four/2 Typed/0.Three >"$work/want"
cmp -s "$work/seen" "$work/want" || fail "runs case by case: $(cat "$work/seen")"
grep -q 'fake:Screens/Param.Four/1' "$work/out" || fail "no test named after its case: $(cat "$work/out")"

[ "$failures" -eq 0 ] && echo "gtest_suites: ok"
exit $((failures > 0))
