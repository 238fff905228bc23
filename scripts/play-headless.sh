#!/usr/bin/env bash
# Plays a disc on the current (virtual) display for a while and saves a screenshot of the window.
#   scripts/play-headless.sh SECONDS SCREENSHOT [player arguments...]
# Starts build/musicdisc, waits for its window, presses X (play), waits SECONDS, saves the
# window's picture to SCREENSHOT and closes the player with Esc.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="$1"
shot="$2"
shift 2

# Qt wants a private runtime folder; a session without a desktop has none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

build/musicdisc "$@" &
player=$!

# The player's top-level window: the visible window of its process that carries a title.
window=""
for _ in $(seq 1 300); do
    for candidate in $(xdotool search --onlyvisible --pid "$player" 2>/dev/null || true); do
        if [ -n "$(xdotool getwindowname "$candidate" 2>/dev/null || true)" ]; then
            window="$candidate"
            break
        fi
    done
    [ -n "$window" ] && break
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "The player's window did not appear." >&2
    kill "$player" 2>/dev/null || true
    wait "$player" || true
    exit 1
fi

echo "Window \"$(xdotool getwindowname "$window")\" is open; playing track 1 for $seconds s."
xdotool windowfocus --sync "$window" key --clearmodifiers x
sleep "$seconds"
import -window "$window" "$shot"
echo "Screenshot saved to $shot."

xdotool windowfocus --sync "$window" key --clearmodifiers Escape
for _ in $(seq 1 100); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$player" 2>/dev/null; then
    echo "The player did not close on Esc." >&2
    kill "$player"
fi
wait "$player"
