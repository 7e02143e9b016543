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
# Once more with the development files of zlib and LZ4 (their headers, link names and
# pkg-config files) hidden: libkeel.so links both privately, so a consumer needs only their
# run-time libraries. A private mount namespace lays over /usr a read-only overlay whose
# whiteouts hide those files from everything the consumer's build runs.
hidden_files=$(dpkg -L zlib1g-dev liblz4-dev 2>/dev/null | grep -E '\.(h|so|a|pc)$' || true)
[ -n "$hidden_files" ] || hidden_files="/usr/include/zlib.h /usr/include/zconf.h /usr/include/lz4.h
/usr/include/lz4hc.h /usr/include/lz4frame.h /usr/include/lz4frame_static.h
/usr/lib/x86_64-linux-gnu/libz.so /usr/lib/x86_64-linux-gnu/libz.a
/usr/lib/x86_64-linux-gnu/liblz4.so /usr/lib/x86_64-linux-gnu/liblz4.a
/usr/lib/x86_64-linux-gnu/pkgconfig/zlib.pc /usr/lib/x86_64-linux-gnu/pkgconfig/liblz4.pc"
for file in $hidden_files; do
  case "$file" in /usr/*) ;; *) continue ;; esac
  mkdir -p "$work/hide$(dirname "${file#/usr}")"
  mknod "$work/hide${file#/usr}" c 0 0
done
cat > "$work/hidden-build.sh" <<'HIDDEN'
set -euo pipefail
mount -t overlay overlay -o "lowerdir=$work/hide:/usr" /usr
for file in $hidden_files; do
  if [ -e "$file" ]; then echo "consumer: $file is not hidden"; exit 1; fi
done
cmake -S tests/consumer -B "$work/hidden" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
  { echo "consumer: find_package(Keel) needs zlib's or LZ4's development files"; exit 1; }
cmake --build "$work/hidden" >/dev/null ||
  { echo "consumer: the CMake package does not build a consumer without zlib's and LZ4's development files"; exit 1; }
"$work/hidden/keel_consumer"
flags=$(pkg-config --cflags --libs keel) ||
  { echo "consumer: pkg-config needs zlib's or LZ4's development files"; exit 1; }
# shellcheck disable=SC2086
g++ tests/consumer/consumer.cpp -o "$work/hidden-pkg-consumer" $flags -Wl,-rpath,"$prefix/lib"
"$work/hidden-pkg-consumer"
HIDDEN
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "consumer: no private mount namespace (unshare --mount) to hide zlib's and LZ4's development files in"
  exit 1
fi
work="$work" prefix="$prefix" hidden_files="$hidden_files" \
  unshare --mount --propagation private bash "$work/hidden-build.sh"

# Source files are named by their path in the repository, not the build machine's: no text of
# the library holds the checkout's path.
if grep -q -F "$(pwd)/keel/" "$prefix/lib/libkeel.so"; then
  echo "consumer: libkeel.so names source files by the build machine's path"; exit 1
fi
strings "$prefix/lib/libkeel.so" > "$work/strings.txt"
grep -q -E '^keel/[a-z_/]+\.cpp$' "$work/strings.txt" ||
  { echo "consumer: libkeel.so does not name its source files by their repository path"; exit 1; }
"$prefix/bin/keel-host" -exec="raceTestDelays" >/dev/null 2>&1

# The guide (docs/using.md) shows the program of tests/consumer/guide/ block by block: each block
# after a "<!-- from <file>[: <region>] -->" line is that file, or the lines between the two
# "// [<region>]" lines of guide.cpp, as they are; every region is shown.
guide=tests/consumer/guide
shown_block() {
  awk -v marker="<!-- $1 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```$/ { exit }
    found == 2 { print }' docs/using.md
}
check_block() {
  shown_block "from $1" > "$work/shown.txt"
  if ! diff -u "$2" "$work/shown.txt" > "$work/block.diff"; then
    echo "consumer: docs/using.md does not show $1 as it is"; head -20 "$work/block.diff"; exit 1
  fi
}
region_of() {
  awk -v marker="// [$2]" '$0 == marker { inside = !inside; next } inside { print }' "$1" > "$work/region.txt"
}
for file in CMakeLists.txt config/DefaultApplication.ini; do check_block "$guide/$file" "$guide/$file"; done
for region in $(sed -n 's#^// \[\(guide-[a-z-]*\)\]$#\1#p' "$guide/guide.cpp" | sort -u); do
  region_of "$guide/guide.cpp" "$region"
  check_block "$guide/guide.cpp: $region" "$work/region.txt"
done

# A log site given a wrong argument does not compile, and the error says which argument it is
# and what its conversion reads, in the words the guide shows, with g++ and with clang.
wrong=tests/consumer/wrong_log_argument.cpp
region_of "$wrong" wrong-log-argument
check_block "$wrong: wrong-log-argument" "$work/region.txt"
for compiler in g++ clang++; do
  command -v "$compiler" >/dev/null || { [ "$compiler" = clang++ ] && continue; }
  if LC_ALL=C "$compiler" -std=c++20 -fsyntax-only -I"$prefix/include" "$wrong" 2> "$work/wrong.txt"; then
    echo "consumer: $wrong compiles with $compiler"; exit 1
  fi
  shown_block "the error of the wrong log argument ($compiler)" > "$work/shown.txt"
  [ -s "$work/shown.txt" ] || { echo "consumer: docs/using.md shows no error of $compiler"; exit 1; }
  while IFS= read -r line; do
    grep -q -F -- "$line" "$work/wrong.txt" ||
      { echo "consumer: $compiler does not say: $line"; head -20 "$work/wrong.txt"; exit 1; }
  done < "$work/shown.txt"
done

# The guide's program builds against the package and runs twice in a configuration of its own:
# the first run saves its ini file's override and writes its German texts, the second reads
# both (and a greeting written by hand into the saved copy).
cmake -S "$guide" -B "$work/guide" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/guide" >/dev/null || { echo "consumer: the guide's program does not build"; exit 1; }
# A run that hangs fails after five minutes.
run_guide() {
  (cd "$work/guide" && XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" \
     XDG_RUNTIME_DIR="$work/home/runtime" timeout 300 ./guide "$@" 2>"$work/guide-log.txt") ||
    { echo "consumer: the guide's program failed"; tail -20 "$work/guide-log.txt"; exit 1; }
}
run_guide > "$work/first.txt"
count_free() { sed 's/self-tests: [0-9]* of [0-9]* passed/self-tests: passed/' "$1"; }
shown_block "the output of the first run" > "$work/shown.txt"
if ! diff -u <(count_free "$work/shown.txt") <(count_free "$work/first.txt"); then
  echo "consumer: docs/using.md does not show the guide's first run as it is"; exit 1
fi
saved="$work/home/config/keel/saved/Linux64/Application.ini"
# Saved files end their lines with CR LF.
tr -d '\r' < "$saved" | grep -q -x 'Runs=1' || { echo "consumer: the guide's ini override was not saved"; exit 1; }
printf '[Guide]\nRuns=1\nGreeting=Hello from the saved copy\n' > "$saved"
run_guide > "$work/second.txt"
for line in 'ini: Hello from the saved copy (run 2)' 'localization: de Hallo, en Hello'; do
  grep -q -x -F "$line" "$work/second.txt" ||
    { echo "consumer: the guide's second run did not say \"$line\""; cat "$work/second.txt"; exit 1; }
done
# With -nothreading the library starts no thread: the launched tasks run on the main thread,
# and the program still does all it does.
run_guide -nothreading > "$work/single.txt"
line='tasks: sum 49995000, the launched task ran, both exceptions reached the caller'
grep -q -x -F "$line" "$work/single.txt" ||
  { echo "consumer: the guide's run with -nothreading did not say \"$line\""; cat "$work/single.txt"; exit 1; }
# The installed library loads at run time into programs that do not link it: a C program
# (dlopen and dlmopen) and a Python ctypes load.
cc tests/load_at_run_time/load_at_run_time.c -o "$work/load-at-run-time" -ldl -lpthread
"$work/load-at-run-time" "$prefix/lib/$soname" >/dev/null
"$work/load-at-run-time" "$prefix/lib/$soname" newns >/dev/null
if command -v python3 >/dev/null; then
  python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1])' "$prefix/lib/$soname"
fi
echo "consumer: CMake package and pkg-config both work, and so does the guide's program"
