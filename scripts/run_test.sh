#!/usr/bin/env bash
# Checks the parts of scripts/run that judge and show a run, as the script
# defines them: with every frame of a play saved as a screenshot, the check
# that one holds a picture says so every time; a savegame with a long text
# is shown by its header, and only a file the dumper refuses is called so.
set -euo pipefail  # as in scripts/run
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

eval "$(sed -n '/^names_a_picture() {$/,/^}$/p; /^print_savegames() {$/,/^}$/p' "$here/run")"
type names_a_picture print_savegames >/dev/null

# Every frame of a long play, many times: a reader that stops at the first
# match fed by a pipe failed nearly every round with this many lines.
saved=$(for i in $(seq 5000); do echo "Screenshot: $work/screenshots/new-game/frame-$i.png"; done)
misses=0
for _ in $(seq 50); do
  names_a_picture "$saved" || misses=$((misses + 1))
done
[ $misses -eq 0 ] || fail "a run that saved 5000 pictures was said to have none in $misses of 50 checks"
names_a_picture "$(sed 's/$/ (a single colour)/' <<<"$saved")" && fail "frames of a single colour were counted as pictures"

# A dumper that writes a megabyte of text after the header, and refuses
# files called bad*.
bin=$work/bin
savegames=$work/savegames
mkdir -p "$bin" "$savegames"
cat >"$bin/savegame_dump" <<'DUMP'
#!/bin/sh
case "$1" in */bad*) echo "not a savegame" >&2; exit 1 ;; esac
printf 'Player: Ann\nText length: 9\n'
yes '<Scene name="yard"/>' | head -n 50000
DUMP
chmod +x "$bin/savegame_dump"
: >"$savegames/lastdemo"
: >"$savegames/bad.demogame"
shown=$(print_savegames 2>/dev/null)
want=$(printf '%s\n' "----- savegames in $savegames -----" "[lastdemo]" "Player: Ann" "Text length: 9" \
  "[bad.demogame]" "(the dumper refused it)")
[ "$shown" = "$want" ] || fail "the savegames were shown as:
$shown"

[ "$failures" -eq 0 ] && echo "scripts/run's checks: ok"
exit $((failures > 0))
