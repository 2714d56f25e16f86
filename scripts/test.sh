#!/usr/bin/env bash
# Installs what is missing, builds Quillora twice (plain, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test of both builds under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/setup.sh

echo "== format check"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
if ((${#sources[@]})); then
    clang-format --dry-run --Werror "${sources[@]}"
fi

build() { # dir, extra cmake args...
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== build and test (sanitizers: address, undefined)"
build build-asan -DQUILLORA_SANITIZE=ON -DQUILLORA_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j "$jobs")

echo "== build and test (plain)"
build build-test
cd build-test && ctest --output-on-failure -j "$jobs"
