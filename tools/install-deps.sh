#!/usr/bin/env bash
# Installs the Debian packages that building quadmine, its Python package,
# its tests and the README's recipes need, and only those that are not
# installed; run it as often as you like. Uses sudo when not run as root.
#
#   tools/install-deps.sh          the build, the Python package, the tests
#   tools/install-deps.sh --ci     also what CI adds: clang, libc++, libFuzzer,
#                                  the browser test of the HTML report
#   tools/install-deps.sh --dry-run [--ci]   only list what would be installed
#   tools/install-deps.sh --install BUILD [--prefix P]
#                                  runs `cmake --install BUILD` (as root
#                                  unless P is yours to write)
set -euo pipefail

ci=0
dry_run=0
install_dir=""
prefix=""
usage() { echo "usage: $0 [--ci] [--dry-run] | --install BUILD [--prefix DIR]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1 ;;
    --dry-run) dry_run=1 ;;
    --install) [ $# -ge 2 ] || usage; install_dir="$2"; shift ;;
    --prefix) [ $# -ge 2 ] || usage; prefix="$2"; shift ;;
    *) usage ;;
  esac
  shift
done
if [ -n "$prefix" ] && [ -z "$install_dir" ]; then usage; fi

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
  if [ -n "$prefix" ]; then
    # A prefix of the user's own needs no root; the Python package goes
    # under it too (see "Python" in the README).
    mkdir -p "$prefix"
    if [ -w "$prefix" ]; then
      cmake --install "$install_dir" --prefix "$prefix"
    else
      as_root cmake --install "$install_dir" --prefix "$prefix"
    fi
  else
    as_root cmake --install "$install_dir"
  fi
  exit 0
fi

# A package counts as present only when dpkg holds it installed: a module
# that still imports, or a header that is still there, may be what a
# removed package left behind.
installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

wanted=(
  g++ cmake make
  libgtest-dev googletest libcli11-dev libcsv-dev nlohmann-json3-dev pybind11-dev
  # Debian's /usr/bin/python3, its headers, and the modules the package
  # and its tests use.
  python3 python3-dev python3-pandas python3-distributed python3-pytest
  # The example notebook, executed by the tests with Debian's Jupyter.
  python3-nbclient python3-ipykernel python3-matplotlib
  # The README's recipe that runs the parts of a run side by side.
  parallel
)
if [ "$ci" -eq 1 ]; then
  wanted+=(
    clang libc++-14-dev libc++abi-14-dev libclang-rt-14-dev
    # The HTML report's browser test: headless Chromium driven from pytest.
    chromium chromium-driver python3-selenium python3-pil
  )
fi

need=()
for package in "${wanted[@]}"; do
  installed "$package" || need+=("$package")
done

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
