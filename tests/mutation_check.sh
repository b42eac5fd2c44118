#!/usr/bin/env bash
# Safety code that every test would still pass without is safety code that nothing keeps. Each
# patch in tests/mutations/ undoes one safety check; this script applies them one at a time to a
# copy of the tree, builds only the test programs the patch names ("# targets:") and runs only the
# tests it names ("# tests:", a ctest -R expression): each mutation must make one of them fail.
# The same tests must pass on the unchanged copy first, so that a failure means the mutation.
#
#   tests/mutation_check.sh [--apply-only] [source folder]
#
# --apply-only checks that every patch still applies to the tree (a few seconds; CTest runs it),
# so that a change of the guarded code shows as a patch to update, never as a check gone quiet.
# The full run builds its own folder beside the copy; with ccache (CCACHE_BASEDIR is set to the
# copy) an unchanged file compiles from the cache. It takes several minutes, so scripts/test runs
# it after the suite (TV_SKIP_MUTATION=1 leaves it out) rather than CTest.
set -euo pipefail

apply_only=0
if [ "${1:-}" = "--apply-only" ]; then
  apply_only=1
  shift
fi
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
patches=("$src"/tests/mutations/*.patch)
[ -e "${patches[0]}" ] || { echo "no mutations in $src/tests/mutations" >&2; exit 1; }

field() { sed -n "s/^# $2: //p" "$1" | head -n 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tv-mutation-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The tests run the built programs as accounts of their own, which must reach them.
chmod 0755 "$work"
copy=$work/src
mkdir -p "$copy"
# The tracked and new files of the tree, without build folders or anything ignored.
(cd "$src" && git ls-files -z -co --exclude-standard | xargs -0 -r sh -c 'for f; do [ -f "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | tar -C "$copy" -xf -

failed=0
for p in "${patches[@]}"; do
  if ! patch -s -p1 -d "$copy" --dry-run <"$p" >/dev/null; then
    echo "MUTATION NO LONGER APPLIES: $(basename "$p") - update it to the code it guards" >&2
    failed=1
  fi
done
if [ "$apply_only" = 1 ] || [ "$failed" != 0 ]; then
  [ "$failed" = 0 ] && echo "every mutation applies (${#patches[@]})"
  exit "$failed"
fi

build=$copy/build-mutation
export CCACHE_BASEDIR=$copy CCACHE_NOHASHDIR=1
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
jobs=${TV_BUILD_JOBS:-4}
cmake -S "$copy" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_SANITIZE=ON -DTV_BENCHMARKS=OFF >/dev/null

targets=() tests=()
for p in "${patches[@]}"; do
  read -r -a t <<<"$(field "$p" targets)"
  targets+=("${t[@]}")
  tests+=("$(field "$p" tests)")
done
# shellcheck disable=SC2207
targets=($(printf '%s\n' "${targets[@]}" | sort -u))
run_tests() { ctest --test-dir "$build" -R "$1" --timeout 300 --output-on-failure >"$work/ctest.log" 2>&1; }

echo "unchanged: building ${targets[*]}"
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  exit 1
}
all=$(IFS='|'; echo "${tests[*]}")
if ! run_tests "$all"; then
  cat "$work/ctest.log" >&2
  echo "the tests fail on the unchanged tree: no mutation can be judged" >&2
  exit 1
fi
if grep -q "No tests were found" "$work/ctest.log"; then
  echo "no test matches $all" >&2
  exit 1
fi

for i in "${!patches[@]}"; do
  p=${patches[$i]}
  name=$(basename "$p" .patch)
  read -r -a t <<<"$(field "$p" targets)"
  patch -s -p1 -d "$copy" <"$p"
  if ! cmake --build "$build" -j "$jobs" --target "${t[@]}" >"$work/build.log" 2>&1; then
    echo "MUTATION DOES NOT BUILD: $name" >&2
    tail -n 30 "$work/build.log" >&2
    failed=1
  elif run_tests "${tests[$i]}"; then
    echo "MUTATION SURVIVED: $name - no test fails without the check it removes" >&2
    failed=1
  else
    echo "caught: $name"
  fi
  patch -s -R -p1 -d "$copy" <"$p"
done
exit "$failed"
