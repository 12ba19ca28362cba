#!/usr/bin/env bash
# scripts/fuzz on a finding: in a fuzz build configured with
# -DFUZZ_PLANTED_FAULT=ON, where RegistryFuzzer aborts on an input that starts
# with "PLANTED FAULT", a run that starts from that input must fail and name
# the input it left in the build's findings, which replays the abort.
#
#   FuzzFindingTest.sh SOURCE-TREE FUZZ-BUILD
set -uo pipefail
root="$1"
build="$2"
target=RegistryFuzzer
grep -q '^FUZZ_PLANTED_FAULT:BOOL=ON$' "$build/CMakeCache.txt" ||
    { echo "FAILED: $build is not configured with -DFUZZ_PLANTED_FAULT=ON"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/corpus/$target" "$build/findings"
rm -f "$build/findings/$target-"*
printf 'PLANTED FAULT and the rest of the input' >"$build/corpus/$target/planted-fault"

FUZZ_BUILD="$build" "$root/scripts/fuzz" "$target" 30 >"$scratch/out" 2>"$scratch/err"
status=$?
rm -f "$build/corpus/$target/planted-fault"
failed=0
check() {
    if eval "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        failed=1
    fi
}
check "the script fails (exit status $status)" '[ "$status" -ne 0 ]'
finding="$(sed -n "s/^$target: FINDING (exit status [0-9]*): input \([^;]*\);.*/\1/p" "$scratch/err")"
check "it names the input ('${finding}')" '[ -n "$finding" ]'
check "the input is in the build's findings" '[[ "$finding" == "$build/findings/$target-"* ]] && [ -f "$finding" ]'
check "the input is the planted one" 'grep -q "^PLANTED FAULT" "$finding" 2>/dev/null'
"$build/Tests/Fuzz/$target" "$finding" >"$scratch/replay" 2>&1
replay=$?
check "the input replays the abort (exit status $replay)" '[ "$replay" -ne 0 ] && grep -q "deadly signal" "$scratch/replay"'
if [ "$failed" -ne 0 ]; then
    echo "--- scripts/fuzz's standard error:"
    cat "$scratch/err"
    exit 1
fi
