#!/usr/bin/env bash
# Installs the Debian packages that a task needs and are missing:
#   build  bison, ninja-build, GoogleTest (the test suite is configured too),
#          nettle and GMP (MD5 and big numbers for signing Flash applications)
#   test   build, plus the Z80 reference tools the tests compare against
#          and binutils' objcopy, which reads the linker's Intel HEX back,
#          and rabbitsign, which checks the linker's signed applications
#   ci     test, plus clang with its sanitizer runtime for the fuzzers
# As root it uses apt-get; otherwise it prints what to install and fails.
set -euo pipefail

build=(bison ninja-build cmake g++ libgtest-dev nettle-dev libgmp-dev)
test=("${build[@]}" pasmo z80dasm libz80ex-dev binutils libtifiles-dev pkg-config make rabbitsign)
ci=("${test[@]}" clang libclang-rt-14-dev)

case "${1:-}" in
build) wanted=("${build[@]}") ;;
test) wanted=("${test[@]}") ;;
ci) wanted=("${ci[@]}") ;;
*)
    echo "usage: tools/install-deps.sh build|test|ci"
    exit 2
    ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed$'; then
        missing+=("$package")
    fi
done
((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}"
    echo "Install them as root with: apt-get install ${missing[*]}"
    exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
