#!/usr/bin/env bash
# The application from the user's side: started on a fresh data folder under a
# private X server, the warranty disclaimer accepted, the window seen, quit with
# Ctrl+Q; then the files it left are checked. A screenshot of the window is
# kept in the output folder when something fails (and always with
# KELVATRONE_KEEP_SCREENSHOT=1).
#
#     EndToEndStart.sh <application> <output folder>
#
# Exits 77 (skipped) when xvfb-run is missing outside CI.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    app=$1
    out=$2
    if ! command -v xvfb-run > /dev/null; then
        if [ "${CI:-}" = true ]; then
            echo "FAIL: xvfb-run is not installed"
            exit 1
        fi
        echo "SKIP: xvfb-run is not installed"
        exit 77
    fi
    mkdir -p "$out"
    rm -f "$out/screenshot.png"
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" --inside "$app" "$out"
fi

app=$2
out=$3
work=$(mktemp -d)
pid=
finish() {
    local status=$?
    # The screen as it was when something went wrong.
    [ $status -eq 0 ] || import -window root "$out/screenshot.png" 2> /dev/null || true
    if [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null; then
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    fi
    if [ $status -ne 0 ]; then
        echo "The screen: $out/screenshot.png; the application's log:"
        cat "$work/log" 2> /dev/null || true
    elif [ "${KELVATRONE_KEEP_SCREENSHOT:-}" != 1 ]; then
        rm -f "$out/screenshot.png"
    fi
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

mkdir -p "$work/home" "$work/data" "$work/config" "$work/run"
chmod 700 "$work/run"
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
export QT_QPA_PLATFORM=xcb
# In a sanitizer build the X platform plugin's libraries leak a little and are
# unloaded before the report, which then cannot name them for a suppression;
# the window's own code is checked for leaks by the in-process tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
data=$XDG_DATA_HOME/Kelvatrone

# The visible windows of the application, one "<id> <title>" a line.
windows() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$pid" 2> /dev/null); do
        echo "$id $(xdotool getwindowname "$id")"
    done
}

# Waits until the application shows exactly $1 windows.
wait_for_windows() {
    # A first start installs a new catalogue, which takes a while on a busy disk.
    local count=$1 tries=1200
    while [ "$(windows | wc -l)" -ne "$count" ]; do
        kill -0 "$pid" 2> /dev/null || fail "the application ended early"
        tries=$((tries - 1))
        [ $tries -gt 0 ] || fail "expected $count windows, found: $(windows | tr '\n' ';')"
        sleep 0.1
    done
}

press() {
    xdotool windowfocus --sync "$1" key --clearmodifiers "$2"
}

"$app" > "$work/log" 2>&1 &
pid=$!

# First start: the disclaimer over the main window.
wait_for_windows 2
main=$(windows | awk '/ Kelvatrone - /{print $1}')
[ -n "$main" ] || fail "no main window among: $(windows | tr '\n' ';')"
dialog=$(windows | awk -v main="$main" '$1 != main {print $1}')
press "$dialog" Return

wait_for_windows 1
title=$(xdotool getwindowname "$main")
[ "$title" = "Kelvatrone - Table1" ] || fail "window title \"$title\""
# The whole window on the screen.
eval "$(xdotool getwindowgeometry --shell "$main")"
read -r screen_width screen_height < <(xdotool getdisplaygeometry)
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_width" ] && [ $((Y + HEIGHT)) -le "$screen_height" ] ||
    fail "the window (${WIDTH}x${HEIGHT} at $X,$Y) leaves the ${screen_width}x${screen_height} screen"
# Let the first query and the busy indicator settle before the picture.
sleep 1
import -window root "$out/screenshot.png"

press "$main" ctrl+q
status=0
wait "$pid" || status=$?
pid=
[ $status -eq 0 ] || fail "exit code $status after Ctrl+Q"

# What the run left in the data folder.
[ -f "$data/Settings.ini" ] || fail "no Settings.ini"
grep -q '^accepted=true' "$data/Settings.ini" || fail "the accepted disclaimer is not remembered"
[ -f "$data/KelvatroneDB.dat" ] || fail "no KelvatroneDB.dat"
[ "$(sqlite3 "$data/KelvatroneDB.dat" 'PRAGMA integrity_check')" = ok ] || fail "the catalogue is damaged"
tables=$(sqlite3 "$data/KelvatroneDB.dat" \
    "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND (name GLOB 'MetaData[0-9]*' OR name='Settings')")
[ "$tables" -eq 16 ] || fail "the catalogue holds $tables of its 16 tables"
for suffix in -journal -wal -shm; do
    [ ! -e "$data/KelvatroneDB.dat$suffix" ] || fail "KelvatroneDB.dat$suffix left behind"
done
[ ! -e "$XDG_RUNTIME_DIR/Kelvatrone" ] || fail "the instance endpoint was left behind"
echo "PASS: started, accepted the disclaimer, showed the window, quit with Ctrl+Q"
