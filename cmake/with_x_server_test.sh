#!/usr/bin/env bash
# Checks cmake/with_x_server.cpp: the program gets a display and authority
# of its own (two runs at once get different displays, a client without the
# cookie is refused), its status comes through unchanged, and no server is
# left after a pass, a failure, a kill of the program or of the starter.
#   cmake/with_x_server_test.sh <with_x_server>
set -u
starter=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# How a command ended, as its parent sees it: "exit <code>" or "signal <n>".
ended() { perl -e 'system(@ARGV); print $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8)' "$@"; }

# Whether a process runs (an ended one its parent has not reaped does not).
running() { [ -e "/proc/$1" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# Whether an ended server left the socket of display <n>: the file is
# there and no process holds it, now and a second later. (Another run's
# server may take the number as soon as ours has let it go.)
socket_left() {
  local path=/tmp/.X11-unix/X$1 i
  for i in 1 2 3; do
    [ -e "$path" ] && ! grep -q " $path\$" /proc/net/unix || return 1
    sleep 0.5
  done
}

# Waits up to a minute for a file.
await() { for ((i = 0; i < 600; i++)); do [ -e "$1" ] && return; sleep 0.1; done; }

gone_within() {  # <pid> <seconds>
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    running "$1" || return 0
    sleep 0.1
  done
  return 1
}

# The program: records "<its pid> <display> <authority> <the server's pid>"
# (the Xvfb of its starter's keeper) in $1, then runs the rest.
cat >"$work/probe" <<'PROBE'
#!/bin/sh
out=$1
shift
server=$(pgrep -P "$(pgrep -P "$PPID" -x x_server_keeper)" -x Xvfb)
echo "$$ $DISPLAY $XAUTHORITY $server" >"$out.part"
mv "$out.part" "$out"
exec "$@"
PROBE
chmod +x "$work/probe"
field() { cut -d' ' -f"$2" "$work/$1"; }

# A pass, on the screen asked for; a client without the cookie is refused.
result=$(ended "$starter" --screen 800x600x24 "$work/probe" "$work/pass" \
  sh -c 'xdpyinfo >"$0/info" && ! XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1' "$work")
[ "$result" = "exit 0" ] || fail "a pass ended with $result"
grep -q 'dimensions: *800x600 pixels' "$work/info" || fail "not the screen asked for: $(grep dimensions "$work/info")"
running "$(field pass 4)" && fail "the server of a pass is left running"
[ -n "$(field pass 4)" ] || fail "no server found beside the program"
socket_left "$(field pass 2 | tr -d :)" && fail "the server of a pass left its socket"
[ -e "$(field pass 3)" ] && fail "the authority file of a pass is left"

# A failure's code, and a program's signal, come through unchanged.
result=$(ended "$starter" "$work/probe" "$work/failed" sh -c 'exit 3')
[ "$result" = "exit 3" ] || fail "a failure with code 3 ended with $result"
running "$(field failed 4)" && fail "the server of a failure is left running"
result=$(ended "$starter" sh -c 'kill -SEGV $$')
[ "$result" = "signal 11" ] || fail "a program ended by SIGSEGV ended with $result"

# Two at once: different displays, each server its own; both end.
"$starter" "$work/probe" "$work/one" sh -c 'while [ ! -e "$0/go" ]; do sleep 0.1; done' "$work" &
first=$!
"$starter" "$work/probe" "$work/two" sh -c 'while [ ! -e "$0/go" ]; do sleep 0.1; done' "$work" &
second=$!
await "$work/one"
await "$work/two"
if [ -e "$work/one" ] && [ -e "$work/two" ]; then
  [ "$(field one 2)" != "$(field two 2)" ] || fail "two runs at once got one display: $(field one 2)"
  [ "$(field one 4)" != "$(field two 4)" ] || fail "two runs at once got one server"
else
  fail "two runs at once did not both start"
fi
touch "$work/go"
wait "$first" || fail "the first of two runs failed"
wait "$second" || fail "the second of two runs failed"
running "$(field one 4)" && fail "the server of the first of two runs is left running"
running "$(field two 4)" && fail "the server of the second of two runs is left running"

# The program killed (as at a limit): its signal comes through, its server ends.
"$starter" "$work/probe" "$work/killed" sleep 600 &
starter_pid=$!
await "$work/killed"
kill -KILL "$(field killed 1)"
{ wait "$starter_pid"; } 2>/dev/null
status=$?
[ "$status" -eq $((128 + 9)) ] || fail "a program killed by SIGKILL: the starter ended with $status"
running "$(field killed 4)" && fail "the server of a killed program is left running"

# The starter itself killed outright: its server ends with it.
"$starter" "$work/probe" "$work/orphan" sleep 600 &
starter_pid=$!
await "$work/orphan"
kill -KILL "$starter_pid"
wait "$starter_pid" 2>/dev/null
gone_within "$(field orphan 4)" 10 || fail "the server of a starter killed outright is left running"
for ((i = 0; i < 100; i++)); do [ -e "$(field orphan 3)" ] && sleep 0.1; done
[ -e "$(field orphan 3)" ] && fail "the authority file of a starter killed outright is left"
kill -KILL "$(field orphan 1)" 2>/dev/null

# A server that cannot start says so, and the program never runs.
result=$(ended "$starter" --screen nonsense touch "$work/ran" 2>"$work/said")
[ "$result" = "exit 125" ] || fail "a server that cannot start ended with $result"
grep -q 'with_x_server: the X server ended before it took connections' "$work/said" ||
  fail "a server that cannot start says: $(cat "$work/said")"
[ -e "$work/ran" ] && fail "the program ran without a server"

[ "$failures" -eq 0 ] && echo "with_x_server: every check passed"
exit $((failures > 0))
