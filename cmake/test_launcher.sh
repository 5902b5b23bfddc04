#!/usr/bin/env bash
# Runs one test program for ctest (and its test discovery). ctest runs it
# under cmake/test_guard.cpp, which sees that nothing the program starts
# outlives it and prints the stacks of a run at its time limit.
#
# The program's output goes straight through, so a run that ctest kills at
# its time limit (outright, with no chance to clean up) still shows what it
# printed: the case under way and its last lines. The copies judged below
# are files removed as soon as they are open, so nothing is left behind.
#
# LeakSanitizer stops every thread of a process at exit to scan it, and its
# tracer can itself crash under load ("Tracer caught signal ..."); the process
# then fails having checked nothing. A run whose tests all passed, that hit
# only that crash and reported no leak nor any other sanitizer error, is run
# again and says so, twice at most (on two busy cores one test met the crash
# twice running). Every other failure fails at once.
#
# A run that exits with code 0 must also have said that it passed, or it
# ended early (a case that calls exit(0), a library that ends the process)
# and the cases after it never ran: a GoogleTest program by the summary it
# prints once every case it was asked to run has ended, a fuzz replay by its
# count of inputs replayed. A test listing is checked where it is read
# (gtest_suites.cmake).
#
# A passed run in which a case skipped exits with 77, which every test's
# SKIP_RETURN_CODE makes ctest show as skipped. Under CI=true, where all that
# the tests need is installed, a skip fails unless its message starts with
# "expected: " (a skip that the processor the test runs on, or the window
# manager a case runs under, causes).
set -u
set -o pipefail
copy=$(mktemp)
exec 3<>"$copy"
rm -f "$copy"
copy=$(mktemp)
exec 4<>"$copy"
rm -f "$copy"
# AddressSanitizer keeps the last 256 MB freed unused (its quarantine), so a
# sanitized play touches fresh pages at almost every allocation: it took half
# as long again as with 32 MB, which still catches a use of anything freed
# lately. Options the caller sets come after it and win.
export ASAN_OPTIONS="quarantine_size_mb=32${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Banners in colour begin with an escape code and would match nothing below;
# the codes are stripped too, for a program told --gtest_color=yes.
export GTEST_COLOR=no

# Standard output and error each go through, and into a copy (fd 3, fd 4)
# that tee empties first.
run() {
  { "$@" 2>&1 1>&5 3>&- 4>&- 5>&- | tee /dev/fd/4 >&2; } 5>&1 | tee /dev/fd/3
}

plain() { sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "/dev/fd/$1"; }

listing() {
  local arg
  for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && return 0
  done
  return 1
}

# Matched on here-strings: a grep -q fed by a pipe stops at its first match,
# and the writer's SIGPIPE would make a pass a failure under pipefail.
said_passed() {
  listing "$@" && return 0
  local out
  out=$(plain 3)
  if grep -q '^\[==========\]' <<<"$out"; then
    grep -q '^\[  PASSED  \]' <<<"$out" && ! grep -q '^\[  FAILED  \]' <<<"$out"
  else
    grep -q -E '^[0-9]+ inputs replayed$' <<<"$(plain 4)"
  fi
}

only_the_tracer_crashed() {
  grep -q 'Tracer caught signal' /dev/fd/4 &&
    grep -q 'LeakSanitizer has encountered a fatal error' /dev/fd/4 &&
    ! grep -q -e 'detected memory leaks' -e 'ERROR: AddressSanitizer' -e 'runtime error:' /dev/fd/4 &&
    said_passed "$@"
}

# "<case> expected" or "<case> unexpected" for each case that skipped. A
# skip's message follows the line "<file>:<line>: Skipped". GoogleTest runs
# the cases of a suite whose set-up skipped and says they passed: that skip
# stands outside any case, and is named after the suite's first case. A skip
# in a global environment's set-up runs no case at all: "(global-set-up)".
skipped_cases() {
  plain 3 | awk '
    function say(name, expected) { print name, expected ? "expected" : "unexpected" }
    /^\[ RUN      \] / {
      current = $4; inside = 1
      if (suite) { split(current, part, "."); say(part[1] ".(set-up)", suiteExpected); suite = 0 }
      next
    }
    /^\[       OK \] |^\[  FAILED  \] / { inside = 0 }
    /^(.+:[0-9]+|unknown file): Skipped$/ { message = 1; if (!inside) { suite = 1; suiteExpected = 0 } else expected = 0; next }
    message {
      message = 0
      if (suite && !inside) suiteExpected = index($0, "expected: ") == 1
      else expected = index($0, "expected: ") == 1
    }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { if (inside) say($4, expected); inside = 0 }
    END { if (suite) say("(global-set-up)", suiteExpected) }'
}

run "$@"
rc=$?
for again in 1 2; do
  [ $rc -ne 0 ] && only_the_tracer_crashed "$@" || break
  echo "test_launcher: the leak checker's tracer crashed after every test passed; running once more ($again)" >&2
  run "$@"
  rc=$?
done
# A failure that exits 77 (a program's or a sanitizer's own code) is no skip.
[ $rc -eq 77 ] && exit 1
[ $rc -eq 0 ] && ! listing "$@" || exit $rc
if ! said_passed "$@"; then
  echo "test_launcher: the program ended with code 0 but never said that it passed: it ended early" \
       "(a case or a library ended the process), and the cases after that did not run" >&2
  exit 1
fi
skips=$(skipped_cases)
[ -n "$skips" ] || exit 0
while read -r name kind; do
  echo "test_launcher: skipped: $name ($kind)" >&2
done <<<"$skips"
if [ "${CI:-}" = true ] && grep -q ' unexpected$' <<<"$skips"; then
  echo "test_launcher: a skip that was not expected under CI=true, where all that the tests need is installed" \
       "(a skip that the processor or the window manager causes says so: its message starts with \"expected: \")" >&2
  exit 1
fi
exit 77
