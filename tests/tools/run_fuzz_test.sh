#!/usr/bin/env bash
# run-fuzz over three stand-in targets, the first of which fails: the two after it still run,
# and the run fails at the end naming the failing one and only it.
set -u
script=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
for name in fuzz_a fuzz_b fuzz_c; do
  printf '#!/bin/sh\ntouch "%s/%s.ran"\n' "$fake" "$name" > "$fake/$name"
done
echo 'exit 1' >> "$fake/fuzz_a"
chmod +x "$fake"/fuzz_*
output=$("$script" 1 "$fake/fuzz_a" "$fake/fuzz_b" "$fake/fuzz_c" 2>&1)
status=$?
fail() { echo "FAIL: $1"; echo "--- output:"; echo "$output"; exit 1; }
[ "$status" -ne 0 ] || fail "a failing target did not fail the run"
for name in fuzz_a fuzz_b fuzz_c; do [ -f "$fake/$name.ran" ] || fail "$name did not run"; done
echo "$output" | grep -q "failed (1 of 3)" || fail "the count of failures is not said"
echo "$output" | grep -qE '^\s+.*/fuzz_a$' || fail "the failing target is not named"
echo "$output" | grep -qE '^\s+.*/fuzz_[bc]$' && fail "a passing target is named as failing"
"$script" 1 "$fake/fuzz_b" "$fake/fuzz_c" > /dev/null 2>&1 || fail "passing targets failed the run"
echo "run-fuzz: ok"
