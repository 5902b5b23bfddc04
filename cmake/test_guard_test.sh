#!/usr/bin/env bash
# Checks cmake/test_guard.cpp: a command's status comes through; a process
# it leaves running (a child, or a daemon's grandchild whose parent ended)
# fails a test that passed, is named and ended, and one that ends on its own
# soon after is no fault; at the limit the stacks of what runs are printed
# and everything ends.
#   cmake/test_guard_test.sh <test_guard>
set -u
guard=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

ended() { perl -e 'system(@ARGV); print $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8)' "$@"; }
running() { [ -e "/proc/$1" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# <expected> <command...>: how the command ended under the guard.
for row in "exit 0|exit 0" "exit 3|exit 3" "exit 77|exit 77" "signal 11|kill -SEGV \$\$"; do
  expected=${row%%|*}
  result=$(ended "$guard" --limit 60 sh -c "${row#*|}")
  [ "$result" = "$expected" ] || fail "'${row#*|}' ended with $result under the guard"
done

# Left running: a child, and a daemon (its parent ended at once). Each is
# named, ended, and fails a test that passed; a failure keeps its own code.
# (Their output goes elsewhere: one left running would hold the pipe read here.)
for row in "exit 1|exit 0|sleep 600 >/dev/null 2>&1 & echo \$! >$work/pid" \
           "exit 1|exit 77|(sh -c 'sleep 601 >/dev/null 2>&1 & echo \$! >$work/pid' &)" \
           "exit 3|exit 3|sleep 602 >/dev/null 2>&1 & echo \$! >$work/pid"; do
  IFS='|' read -r expected code start <<<"$row"
  rm -f "$work/pid"
  result=$(ended "$guard" --limit 60 sh -c "$start; sleep 0.5; $code" 2>"$work/said")
  left=$(cat "$work/pid" 2>/dev/null)
  [ "$result" = "$expected" ] || fail "'$start; $code' ended with $result"
  grep -q "test_guard: still running .* after the test ended, so ended now: process $left (sleep 60" "$work/said" ||
    fail "'$start' not named: $(cat "$work/said")"
  [ -n "$left" ] && running "$left" && fail "'$start' is still running after the guard"
done
grep -q 'the test fails: it left 1 process running' <(ended "$guard" --limit 60 sh -c 'sleep 603 >/dev/null 2>&1 & exit 0' 2>&1) ||
  fail "a pass that left a process does not say why it fails"

# One that ends on its own soon after the command is no fault.
result=$(ended "$guard" --limit 60 sh -c 'sleep 1 & exit 0' 2>"$work/said")
[ "$result" = "exit 0" ] || fail "a process that ended by itself failed the test: $result: $(cat "$work/said")"

# At the limit: the processes and their stacks, then all of them end.
start=$SECONDS
result=$(ended "$guard" --limit 2 sh -c 'sleep 604 >/dev/null 2>&1 & echo $! >"$0/pid"; exec sleep 605' "$work" 2>"$work/said")
[ "$result" = "exit 1" ] || fail "a command at its limit ended with $result"
[ $((SECONDS - start)) -lt 100 ] || fail "a command at its limit of 2 s took $((SECONDS - start)) s to end"
grep -q 'test_guard: the test has run for its limit of 2 s' "$work/said" || fail "no word of the limit: $(cat "$work/said")"
grep -q 'test_guard: process [0-9]* (parent [0-9]*, state .): sleep 604' "$work/said" || fail "the processes at the limit not listed"
grep -q '^#[0-9]* .*nanosleep' "$work/said" ||
  fail "no stacks at the limit: $(cat "$work/said")"
running "$(cat "$work/pid")" && fail "a process left at the limit still runs"

[ "$failures" -eq 0 ] && echo "test_guard: every check passed"
exit $((failures > 0))
