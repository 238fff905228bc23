#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing musicdisc need.
# Only what dpkg reports missing is installed; nothing happens when all are present.
set -euo pipefail

MUSICDISC_PACKAGES=(
    # build
    cmake ninja-build g++ pkg-config git zip unzip
    # window side
    qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-wayland libgl-dev libglx-dev libopengl-dev
    libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libglu1-mesa-dev libxcb1-dev libwayland-dev libdevil-dev
    # content and audio
    libzip-dev zlib1g-dev libopenmpt-dev libsndfile1-dev libsoxr-dev libsdl2-dev nlohmann-json3-dev
    # tests and benchmarks
    libgtest-dev googletest libtinyobjloader-dev
    # libopenmpt's command-line player, whose render the engine's module output equals
    openmpt123
    xvfb xauth xdotool x11-utils x11-apps imagemagick fonts-dejavu-core
    # native Wayland: a headless weston and sway, their screenshot tools, the test kit's keyboard
    weston sway grim libxkbcommon-dev
    # sound servers as desktops run them, their command-line clients
    pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
    # desktop media controls and the install: a private session bus, a D-Bus client, the
    # validators of the menu entry and the metainfo
    dbus-daemon libglib2.0-bin desktop-file-utils appstream
    # the manual page and the shell completion: man and groff, bash-completion, zsh
    man-db bash-completion zsh
    # fuzzing and sanitizers
    clang libclang-rt-14-dev
)

musicdisc_install_packages() {
    local missing=()
    local package
    for package in "${MUSICDISC_PACKAGES[@]}"; do
        if ! dpkg -s "$package" >/dev/null 2>&1; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

# sway refuses to run as root: the Wayland tests start it as this user when they run as root.
musicdisc_test_user() {
    if [ "$(id -u)" -eq 0 ] && ! id musicdisc-test >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin musicdisc-test
    fi
}

musicdisc_configure_and_build() {
    local build_dir="$1"
    shift
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build_dir" -j "$(nproc)"
}
