#!/usr/bin/env bash
# One entry point for a fresh machine:
#   ./build.sh run    install what the build needs, build, run the main job
#   ./build.sh test   install what the build needs, build, run every test
# QEL_SANITIZE=address,undefined (or thread) builds a sanitizer tree in
# build-<sanitizers>; QEL_TEST_LABEL limits the tests to one CTest label and
# QEL_BUILD_TARGETS the build to the targets named (space-separated).
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev
          libsqlite3-dev libsodium-dev libutf8proc-dev libcli11-dev nlohmann-json3-dev libdtl-dev sox clang
          libclang-rt-14-dev clang-tidy clang-format python3-dev pybind11-dev python3-pytest)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

sanitize="${QEL_SANITIZE:-}"
builddir="build"
[ -n "$sanitize" ] && builddir="build-${sanitize//,/-}"
jobs="$(nproc)"

configure_and_build() {
  cmake -S . -B "$builddir" -DQEL_SANITIZE="$sanitize" >/dev/null
  local targets=()
  for t in ${QEL_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$builddir" -j "$jobs" "${targets[@]}"
}

case "${1:-}" in
  run)
    install_packages
    configure_and_build
    # The main job: the command-line host's tour of the demo workspace.
    "$builddir/bin/qel" demo
    ;;
  test)
    install_packages
    configure_and_build
    args=(--test-dir "$builddir" --output-on-failure -j "$jobs")
    [ -n "${QEL_TEST_LABEL:-}" ] && args+=(-L "$QEL_TEST_LABEL")
    ctest "${args[@]}"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
