#!/usr/bin/env bash
# One entry point for a fresh machine:
#   ./build.sh run    install what the build needs, build, run the main job
#   ./build.sh test   install what the build needs, build, run every test
# QEL_SANITIZE=address,undefined (or thread) builds a sanitizer tree in
# build-<sanitizers>; QEL_TEST_LABEL limits the tests to one CTest label and
# QEL_BUILD_TARGETS the build to the targets named (space-separated).
# `test` runs the suite against a private PostgreSQL cluster of its own
# (.ci/pg-cluster, stopped and removed afterwards) unless
# QEL_TEST_POSTGRES_URL already names a server; `run` needs no PostgreSQL.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev
          libsqlite3-dev libsodium-dev libutf8proc-dev libcli11-dev nlohmann-json3-dev libdtl-dev sox clang
          libclang-rt-14-dev clang-tidy clang-format python3-dev pybind11-dev python3-pytest libpq-dev)
# The server itself, only for the tests' private cluster.
test_packages=(postgresql-15)

install_packages() {
  local missing=()
  for p in "$@"; do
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
    install_packages "${packages[@]}"
    configure_and_build
    # The main job: the command-line host's tour of the demo workspace.
    "$builddir/bin/qel" demo
    ;;
  test)
    if [ -z "${QEL_TEST_POSTGRES_URL:-}" ] && [ ! -x /usr/lib/postgresql/15/bin/initdb ] && [ -z "${QEL_PG_BINDIR:-}" ]; then
      echo "PostgreSQL 15 is not installed: the store's tests run against a private cluster of it"
    fi
    install_packages "${packages[@]}" "${test_packages[@]}"
    configure_and_build
    args=(--test-dir "$builddir" --output-on-failure -j "$jobs")
    [ -n "${QEL_TEST_LABEL:-}" ] && args+=(-L "$QEL_TEST_LABEL")
    if [ -z "${QEL_TEST_POSTGRES_URL:-}" ]; then
      cluster_env="$(.ci/pg-cluster start)"
      eval "$cluster_env"
      trap '.ci/pg-cluster stop "$QEL_PG_CLUSTER"' EXIT
      trap 'exit 130' INT TERM
      export QEL_TEST_POSTGRES_URL
      echo "tests use the private PostgreSQL cluster in $QEL_PG_CLUSTER"
    fi
    ctest "${args[@]}"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
