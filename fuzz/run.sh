#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) into build-fuzz/ if needed and runs
# each for SECONDS, at most two at a time, then prints executions and findings per target.
#   fuzz/run.sh SECONDS [target...]     targets: xml obj material image disc tags (default: all)
# Each run starts from the committed seeds in fuzz/corpus/<target>/ and keeps its growing corpus
# in build-fuzz/work/<target>/; inputs that crash, hang or run out of memory are written to
# build-fuzz/findings/<target>/. A run goes on after a finding, so one run can collect several.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz/run.sh SECONDS [target...]" >&2
    exit 2
fi
seconds="$1"
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(xml obj material image disc tags)
fi

# The compilers count only when the folder is first configured; the options every time.
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMUSICDISC_FUZZ=ON -DMUSICDISC_LIBFUZZER=ON -DMUSICDISC_SANITIZE=ON >/dev/null
nice cmake --build "$build" -j 2 --target "${targets[@]/#/fuzz_}"

# Largest input per target: big enough for the format, small enough to keep runs quick.
max_len() {
    case "$1" in
    disc) echo 65536 ;;
    image) echo 32768 ;;
    *) echo 16384 ;;
    esac
}

export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_AUDIODRIVER=dummy

run_one() {
    local target="$1"
    local work="$build/work/$target" findings="$build/findings/$target"
    mkdir -p "$work" "$findings" "$build/logs"
    cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
    (
        cd "$work"
        nice -n 10 "../../fuzz/fuzz_$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
            -ignore_ooms=1 -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
            -max_len="$(max_len "$target")" -artifact_prefix="../../findings/$target/" . \
            >"../../logs/$target.log" 2>&1 || true
    )
}

report_one() {
    local target="$1" log="$build/logs/$1.log"
    local last execs crashes
    last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
    execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
    crashes=$(sed -nE 's/.*oom\/timeout\/crash: ([0-9]+\/[0-9]+\/[0-9]+).*/\1/p' <<<"$last")
    local files
    files=$(find "$build/findings/$target" -type f -newer "$started" | wc -l)
    echo "$target: executions ${execs:-0}, oom/timeout/crash ${crashes:-0/0/0}," \
        "new finding files $files (build-fuzz/findings/$target/)"
}

# Findings written by this run are those newer than this mark.
mkdir -p "$build"
started="$build/run-started"
touch "$started"

running=()
for target in "${targets[@]}"; do
    if [ ${#running[@]} -ge 2 ]; then
        wait "${running[0]}"
        running=("${running[@]:1}")
    fi
    run_one "$target" &
    running+=($!)
done
wait

for target in "${targets[@]}"; do
    report_one "$target"
done
