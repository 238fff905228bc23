#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it on the sample disc.
# Without a display it plays the disc for a few seconds on a virtual one, saves a screenshot of
# the window to build/screenshot.png and prints the disc check.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
# Only what playing needs; without a display, also the virtual screen it plays on (below).
musicdisc_install_packages play
musicdisc_configure_and_build build

if [ ! -x build/musicdisc ]; then
    echo "The player is not built yet."
    exit 0
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec build/musicdisc "$@"
fi

echo "No display found: playing the sample disc for a few seconds on a virtual screen."
musicdisc_install_packages headless

SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
    scripts/play-headless.sh 5 build/screenshot.png "$@"

echo
build/musicdisc --check "$@" || true
exit 0
