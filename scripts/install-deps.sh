#!/usr/bin/env bash
# Installs the Debian packages Keel builds with, quietly and only when one is missing.
# The same list is found by cmake/Dependencies.cmake.
set -euo pipefail
packages=(
  build-essential cmake ninja-build clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblz4-dev libdw-dev
  # Tests only: the XML parser the crash reports are read back with, and an independent SHA-1.
  libxml2-dev libssl-dev
  # Benchmarks only: the libraries Keel is measured against.
  libabsl-dev libicu-dev libspdlog-dev libxxhash-dev libconcurrentqueue-dev libfmt-dev
  libmimalloc-dev libjemalloc-dev libgoogle-perftools-dev libboost-dev
  libcsv-dev libmuparser-dev libtbb-dev
  libcereal-dev libinih-dev nlohmann-json3-dev
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
# A comma-decimal locale, so the test that number formatting ignores the locale really runs.
if command -v localedef >/dev/null && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi
