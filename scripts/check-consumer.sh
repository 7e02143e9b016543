#!/usr/bin/env bash
# Installs the default build into a temporary prefix and builds the consumer project of
# tests/consumer/ against it, once through the CMake package and once through pkg-config.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/keel-host"
soname=$(readelf -d "$prefix/lib/libkeel.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ -n "$soname" ] && [ -e "$prefix/lib/$soname" ] || { echo "consumer: libkeel.so has no SONAME"; exit 1; }
if find "$prefix/include" -name '*_testing.h' | grep -q .; then
  echo "consumer: test-support headers were installed"; exit 1
fi

# Every installed header compiles on its own: none needs a header that was left out.
find "$prefix/include" -name '*.h' -print0 |
  xargs -0 -P "$(nproc)" -I{} sh -c 'printf "#include \"%s\"\n" "$1" |
    g++ -std=c++20 -fsyntax-only -I"$2/include" -x c++ - || { echo "consumer: $1 does not compile alone"; exit 255; }' _ {} "$prefix"

# The consumer sets no C++ standard, and once asks for C++17: the package's target gives C++20.
for standard in "" 17; do
  cmake -S tests/consumer -B "$work/cmake$standard" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      ${standard:+-DCMAKE_CXX_STANDARD=$standard} >/dev/null
  cmake --build "$work/cmake$standard" >/dev/null ||
    { echo "consumer: the CMake package does not build a consumer (standard: ${standard:-none})"; exit 1; }
  "$work/cmake$standard/keel_consumer"
done

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ tests/consumer/consumer.cpp -o "$work/pkg-consumer" $(pkg-config --cflags --libs keel) \
    -Wl,-rpath,"$prefix/lib"
"$work/pkg-consumer"
# Source files are named by their path in the repository, not the build machine's: no text of
# the library holds the checkout's path.
if grep -q -F "$(pwd)/keel/" "$prefix/lib/libkeel.so"; then
  echo "consumer: libkeel.so names source files by the build machine's path"; exit 1
fi
strings "$prefix/lib/libkeel.so" > "$work/strings.txt"
grep -q -E '^keel/[a-z_/]+\.cpp$' "$work/strings.txt" ||
  { echo "consumer: libkeel.so does not name its source files by their repository path"; exit 1; }
"$prefix/bin/keel-host" -exec="raceTestDelays" >/dev/null 2>&1
echo "consumer: CMake package and pkg-config both work"
