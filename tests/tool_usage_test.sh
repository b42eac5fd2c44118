#!/usr/bin/env bash
# Every helper program the tools component installs, and szip, answers --help with its usage on
# stdout and refuses an option it does not know, naming it on stderr, and neither writes a file
# where it runs. The list is what the install puts there, so a new tool is held to it too.
# Usage: tool_usage_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --component tools >/dev/null
programs=("$work"/prefix/bin/* "$build/tools/szip/szip")
if [ ${#programs[@]} -lt 5 ]; then
  echo "FAIL: the tools component installed ${#programs[@]} programs"
  exit 1
fi
fail=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  mkdir "$work/cwd"
  set +e
  out=$(cd "$work/cwd" && "$program" --help 2>/dev/null)
  help=$?
  (cd "$work/cwd" && "$program" --no-such-option >/dev/null 2>"$work/err")
  unknown=$?
  set -e
  if [ $help -ne 0 ] || [[ $out != usage:* ]]; then echo "FAIL: $name --help ($help) gave no usage"; fail=1; fi
  if [ $unknown -eq 0 ]; then echo "FAIL: $name took an option it does not know"; fail=1; fi
  if ! grep -q -e --no-such-option "$work/err"; then echo "FAIL: $name refused an unknown option without naming it"; fail=1; fi
  if [ -n "$(ls -A "$work/cwd")" ]; then echo "FAIL: $name wrote $(ls -A "$work/cwd")"; fail=1; fi
  rm -rf "$work/cwd"
done
[ $fail -eq 0 ] && echo "${#programs[@]} programs answer --help and refuse unknown options"
exit $fail
