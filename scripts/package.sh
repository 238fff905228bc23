#!/usr/bin/env bash
# Builds the Debian package from a clean clone of the committed sources and checks it with lintian.
#   scripts/package.sh [OUTPUT]     default OUTPUT: build-deb/
# Installs the build dependencies that debian/control names when they are missing (through sudo
# when not run as root). DEB_BUILD_OPTIONS=nocheck leaves the tests out of the package build.
# OUTPUT receives the package, its debug symbols, and the .buildinfo and .changes files; lintian
# fails the script on any error or warning.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)
output=$(realpath -m "${1:-build-deb}")

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
apt_install() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "$@"
}

# Only what is committed goes into the package.
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "Note: uncommitted changes are not part of the package." >&2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/musicdisc-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q "$project" "$work/musicdisc"
cd "$work/musicdisc"

profiles=()
case " ${DEB_BUILD_OPTIONS:-} " in
    *" nocheck "*) profiles=(-Pnocheck) ;;
esac

# The tools of the package build, then the build dependencies, each only when missing.
tools=()
for tool in dpkg-dev build-essential debhelper lintian; do
    dpkg -s "$tool" >/dev/null 2>&1 || tools+=("$tool")
done
updated=""
if [ ${#tools[@]} -gt 0 ]; then
    echo "Installing missing packages: ${tools[*]}"
    "${sudo[@]}" apt-get update
    updated=1
    apt_install apt-get install -y --no-install-recommends "${tools[@]}"
fi
if ! dpkg-checkbuilddeps "${profiles[@]}" 2>/dev/null; then
    echo "Installing the missing build dependencies."
    [ -n "$updated" ] || "${sudo[@]}" apt-get update
    apt_install apt-get build-dep -y --no-install-recommends "${profiles[@]}" ./
fi

dpkg-buildpackage -us -uc -b "-j$(nproc)" "${profiles[@]}"

version=$(dpkg-parsechangelog -S Version)
architecture=$(dpkg-architecture -q DEB_HOST_ARCH)
mkdir -p "$output"
rm -f "$output"/musicdisc_* "$output"/musicdisc-dbgsym_*
cp "$work"/musicdisc_"$version"_"$architecture".{deb,buildinfo,changes} "$output"/
cp "$work"/musicdisc-dbgsym_"$version"_"$architecture".deb "$output"/ 2>/dev/null || true

echo
echo "lintian:"
lintian --info --display-info --fail-on error,warning \
    "$output/musicdisc_${version}_${architecture}.changes"
echo "lintian found no error or warning."
echo
echo "Package: $output/musicdisc_${version}_${architecture}.deb"
dpkg-deb --contents "$output/musicdisc_${version}_${architecture}.deb"
