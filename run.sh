#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it on the sample disc.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
musicdisc_install_packages
musicdisc_configure_and_build build

if [ ! -x build/musicdisc ]; then
    echo "The player is not built yet."
    exit 0
fi
exec build/musicdisc "$@"
