#!/usr/bin/env bash
# Proves the Debian package on a fresh minimal Debian root: installs it with apt-get, checks and
# plays the installed disc, then removes and purges it and looks for anything of it left behind.
#   scripts/package-test.sh [PACKAGE.deb]     default: the one scripts/package.sh left in build-deb/
# Needs root and mmdebstrap (installed when missing). The root is made once from this machine's
# package sources and kept as /var/tmp/musicdisc-fresh/root.tar; each run unpacks a new copy.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    echo "scripts/package-test.sh needs root (it makes a Debian root and chroots into it)." >&2
    exit 2
fi
package=${1:-}
if [ -z "$package" ]; then
    package=$(ls build-deb/musicdisc_*.deb 2>/dev/null | head -n 1 || true)
fi
if [ ! -f "$package" ]; then
    echo "No package: build it with scripts/package.sh, or name one." >&2
    exit 2
fi

cache=/var/tmp/musicdisc-fresh
mkdir -p "$cache"
if [ ! -s "$cache/root.tar" ]; then
    command -v mmdebstrap >/dev/null ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap
    sources=""
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
        if [ -s "$f" ]; then
            sources=$f
            break
        fi
    done
    mmdebstrap --variant=minbase --include=ca-certificates,git bookworm "$cache/root.part.tar" \
        "$sources"
    mv "$cache/root.part.tar" "$cache/root.tar"
fi

root=$(mktemp -d /var/tmp/musicdisc-package-test.XXXXXX)
cleanup() {
    for m in dev proc sys; do umount -R -l "$root/$m" 2>/dev/null || true; done
    # Never delete through a mount that is still there (the host's /dev is bound into the root).
    if findmnt -rno TARGET | grep -q "^$root/"; then
        echo "Mounts under $root remain; leaving it in place." >&2
        return
    fi
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -xf "$cache/root.tar" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mkdir -p "$root/package"
cp "$package" "$root/package/"

# What runs inside the root. The helpers of the test (a virtual screen, a key presser, man and
# bash-completion) come first, so that the record of the file system before the package has them.
cat >"$root/package/prove.sh" <<'PROVE'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
deb=$(ls /package/musicdisc_*.deb)
step() { echo "== $*"; }
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
# The file system, apart from what changes by itself (caches, logs, the package database).
snapshot() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run \
        -o -path /package -o -path /root -o -path /var/cache -o -path /var/log \
        -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/lib/ucf \) -prune -o -print |
        sort
}

apt-get update -qq
apt-get install -y -qq --no-install-recommends xvfb xauth xdotool man-db bash-completion \
    >/dev/null
snapshot >/tmp/before

step "apt-get install $deb"
apt-get install -y -qq "$deb" >/tmp/install.log 2>&1 || {
    cat /tmp/install.log
    fail "the package did not install"
}
echo "$(grep -c "^Setting up" /tmp/install.log) packages set up, the dependencies with it"
dpkg-query -W -f='${Package} ${Version} ${db:Status-Status}\n' musicdisc
dpkg -L musicdisc | sort >/tmp/files
echo "$(grep -c . /tmp/files) paths installed; the files:"
while read -r path; do
    [ -d "$path" ] || echo "  $path"
done </tmp/files

step "musicdisc --check"
check=$(musicdisc --check) || fail "musicdisc --check exited $?"
echo "$check" | head -n 3
[ "$(echo "$check" | head -n 1)" = "archive: /usr/share/musicdisc/musicdisc.zip" ] ||
    fail "the check did not find the installed disc"
man -P cat musicdisc 2>/dev/null | grep -q "musicdisc - play a music release" ||
    fail "man musicdisc shows no page"
bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader musicdisc;
    complete -p musicdisc' | grep -q _musicdisc || fail "bash-completion does not load it"
echo "man musicdisc shows the page; bash-completion loads the completion"

step "musicdisc, headless for 4 s: X plays track 1, Esc quits"
export XDG_RUNTIME_DIR=$(mktemp -d) SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/tmp/sound.raw
export LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb MUSICDISC_TRACE_STATUS=1
cat >/tmp/play.sh <<'PLAY'
set -u
musicdisc 2>/tmp/player.log &
player=$!
window=""
for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --pid "$player" --name . 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
[ -n "$window" ] || { echo "no window" >&2; kill "$player"; exit 1; }
xdotool windowfocus --sync "$window" key --clearmodifiers x
sleep 4
xdotool windowfocus --sync "$window" key --clearmodifiers Escape
for _ in $(seq 1 100); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$player" 2>/dev/null && { echo "Esc did not end the player" >&2; kill "$player"; }
wait "$player"
PLAY
xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash /tmp/play.sh || {
    cat /tmp/player.log
    fail "the player did not run"
}
grep -E "^status: " /tmp/player.log | head -n 3
if grep -qiE "not found|missing" /tmp/player.log; then
    cat /tmp/player.log
    fail "the player missed part of its disc"
fi
grep -q "^status: we wish all fellow sceners" /tmp/player.log || fail "no greeting"
bytes=$(stat -c %s /tmp/sound.raw)
loud=$(tr -d '\0' </tmp/sound.raw | wc -c)
echo "sound written: $bytes bytes ($((bytes / 176400)) s at 44.1 kHz stereo), $loud not silent"
[ "$loud" -gt 44100 ] || fail "the player played nothing"

# Left behind: a file of the package that still exists, or a folder of it that was not there
# before the install and that no other package installed now holds (its dependencies share some).
leftovers() {
    while read -r path; do
        [ "$path" = "/." ] && continue
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            grep -qxF "$path" /tmp/before || dpkg-query -S "$path" >/dev/null 2>&1 ||
                echo "$path"
        elif [ -e "$path" ] || [ -L "$path" ]; then
            echo "$path"
        fi
    done </tmp/files
}

step "apt-get remove musicdisc"
apt-get remove -y -qq musicdisc >/dev/null
dpkg-query -W -f='${Package} ${db:Status-Status}\n' musicdisc 2>/dev/null ||
    echo "dpkg: no package musicdisc"
left=$(leftovers)
[ -z "$left" ] || fail "left after remove: $left"
echo "none of the $(grep -c . /tmp/files) paths is left"

step "dpkg --purge musicdisc; apt-get autoremove --purge"
dpkg --purge musicdisc
apt-get autoremove --purge -y -qq >/dev/null
if dpkg-query -W musicdisc >/dev/null 2>&1; then
    fail "dpkg still knows the package"
fi
left=$(leftovers)
[ -z "$left" ] || fail "left after purge: $left"
# The dependencies' own maintainer scripts leave a few files (systemd's machine-id and state
# folders, the shadow backups of new system users): shown, but none may be the package's.
snapshot >/tmp/after
comm -13 /tmp/before /tmp/after >/tmp/new
echo "new since before the install, left by the dependencies: $(tr '\n' ' ' </tmp/new)"
sed 's|/[^/]*$||' /tmp/files | sort -u | grep -v '^$' >/tmp/folders
if grep -i musicdisc /tmp/new || grep -xFf /tmp/folders <(sed 's|/[^/]*$||' /tmp/new); then
    fail "a file of the package, or one in its folders, is left"
fi
echo "no file of the package is left"
PROVE

echo "Fresh Debian root ready; installing $(basename "$package") in it."
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash /package/prove.sh </dev/null
echo "The package installs, plays its disc and is removed without a trace."
