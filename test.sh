#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh             regular build in build/
#   ./test.sh --sanitize  AddressSanitizer and UndefinedBehaviorSanitizer build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh

# Everything is built, and a warning fails the build here (and only here: a plain build of the
# player with another compiler should not break on a new warning).
build_dir=build
cmake_args=(-DMUSICDISC_TESTS=ON -DMUSICDISC_BENCH=ON -DMUSICDISC_FUZZ=ON
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
case "${1:-}" in
    "") ;;
    --sanitize)
        build_dir=build-sanitize
        cmake_args+=(-DMUSICDISC_SANITIZE=ON)
        export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        ;;
    *)
        echo "usage: ./test.sh [--sanitize]" >&2
        exit 2
        ;;
esac

musicdisc_install_packages
musicdisc_test_user
musicdisc_configure_and_build "$build_dir" "${cmake_args[@]}"

# GUI and OpenGL tests need an X display: Mesa's software renderer under Xvfb. The tests share
# that one display and some drive it with real input events, so they run one at a time. The server
# must not reset when its last client leaves (a program connecting during a reset is refused), and
# standard input comes from /dev/null: tests that start processes must not inherit a closed one.
export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1
export QT_QPA_PLATFORM=xcb
cd "$build_dir"
xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --output-on-failure </dev/null
