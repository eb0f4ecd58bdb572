#!/usr/bin/env bash
# Installs the Debian packages that building quadmine, its Python package
# and its tests need, and only those that are missing; run it as often as
# you like. Uses sudo when not run as root.
#
#   tools/install-deps.sh          the build, the Python package, the tests
#   tools/install-deps.sh --ci     also what CI adds: clang, libc++, libFuzzer
#   tools/install-deps.sh --dry-run [--ci]   only list what would be installed
#   tools/install-deps.sh --install BUILD    runs `cmake --install BUILD` as root
set -euo pipefail

ci=0
dry_run=0
install_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1 ;;
    --dry-run) dry_run=1 ;;
    --install) install_dir="${2:?--install needs a build directory}"; shift ;;
    *) echo "usage: $0 [--ci] [--dry-run] | --install BUILD" >&2; exit 2 ;;
  esac
  shift
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$0: not root and no sudo: run as root: $*" >&2
    exit 1
  fi
}

if [ -n "$install_dir" ]; then
  as_root cmake --install "$install_dir"
  exit 0
fi

# Debian's interpreter, the one the Debian Python packages below are for.
python=/usr/bin/python3
has_module() { [ -x "$python" ] && "$python" -c "import $1" >/dev/null 2>&1; }
has_header() { [ -e "$1" ]; }

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || command -v ninja >/dev/null || need+=(make)
has_header /usr/include/gtest/gtest.h && [ -d /usr/src/googletest ] || need+=(libgtest-dev)
has_header /usr/include/CLI/CLI.hpp || need+=(libcli11-dev)
has_header /usr/include/csv.h || need+=(libcsv-dev)
has_header /usr/include/nlohmann/json.hpp || need+=(nlohmann-json3-dev)
has_header /usr/include/pybind11/pybind11.h || need+=(pybind11-dev)
[ -x "$python" ] || need+=(python3)
ls /usr/include/python3*/Python.h >/dev/null 2>&1 || need+=(python3-dev)
has_module pandas || need+=(python3-pandas)
has_module distributed || need+=(python3-distributed)
has_module pytest || need+=(python3-pytest)
if [ "$ci" -eq 1 ]; then
  command -v clang++ >/dev/null || need+=(clang)
  # The HTML report's browser test: headless Chromium driven from pytest.
  command -v chromium >/dev/null || need+=(chromium)
  command -v chromedriver >/dev/null || need+=(chromium-driver)
  has_module selenium || need+=(python3-selenium)
  has_module PIL || need+=(python3-pil)
  ls /usr/lib/llvm-*/include/c++/v1/vector >/dev/null 2>&1 || need+=(libc++-14-dev libc++abi-14-dev)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-14-dev)
fi

if [ ${#need[@]} -eq 0 ]; then
  echo "$0: nothing to install" >&2
  exit 0
fi
echo "$0: installing ${need[*]}" >&2
if [ "$dry_run" -eq 1 ]; then
  exit 0
fi
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
