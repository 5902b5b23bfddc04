#!/usr/bin/env bash
# Runs one test program for ctest (and its test discovery).
#
# LeakSanitizer stops every thread of a process at exit to scan it, and its
# tracer can itself crash under load ("Tracer caught signal ..."); the process
# then fails having checked nothing. A run whose tests all passed, that hit
# only that crash and reported no leak nor any other sanitizer error, is run
# again and says so, twice at most (on two busy cores one test met the crash
# twice running). Every other failure fails at once. The program must
# also have said that it passed: a GoogleTest program by its banners, a fuzz
# replay by its count of inputs replayed; a test listing has nothing to say.
set -u
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# Banners in colour begin with an escape code and would match nothing below;
# the codes are stripped too, for a program told --gtest_color=yes.
export GTEST_COLOR=no

run() {
  "$@" >"$out" 2>"$err"
  local rc=$?
  cat "$out"
  cat "$err" >&2
  return $rc
}

plain() { sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1"; }

said_passed() {
  local arg
  for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && return 0
  done
  if plain "$out" | grep -q '^\[==========\]'; then
    plain "$out" | grep -q '^\[  PASSED  \]' && ! plain "$out" | grep -q '^\[  FAILED  \]'
  else
    plain "$err" | grep -q -E '^[0-9]+ inputs replayed$'
  fi
}

only_the_tracer_crashed() {
  grep -q 'Tracer caught signal' "$err" &&
    grep -q 'LeakSanitizer has encountered a fatal error' "$err" &&
    ! grep -q -e 'detected memory leaks' -e 'ERROR: AddressSanitizer' -e 'runtime error:' "$err" &&
    said_passed "$@"
}

run "$@"
rc=$?
for again in 1 2; do
  [ $rc -ne 0 ] && only_the_tracer_crashed "$@" || break
  echo "test_launcher: the leak checker's tracer crashed after every test passed; running once more ($again)" >&2
  run "$@"
  rc=$?
done
exit $rc
