#!/usr/bin/env bash
# The scripts' arguments: what scripts/fuzz and scripts/test refuse is refused
# with a non-zero exit and an error naming it before anything is configured or
# built, and what they take reaches the build with the target it names. cmake
# is a stub first on the PATH that only writes down how it was called (and
# stops a build), so nothing here configures or builds anything.
#
#   ScriptArgumentTest.sh SOURCE-TREE
set -uo pipefail
root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
cat >"$scratch/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$CMAKE_CALLS"
case " $* " in *" --build "*) exit 97 ;; esac
exit 0
EOF
chmod +x "$scratch/bin/cmake"
export PATH="$scratch/bin:$PATH"
export CMAKE_CALLS="$scratch/calls"
# Never the fuzz build of the tree, whatever happens.
export FUZZ_BUILD="$scratch/fuzz"

failed=0
run() {
    rm -f "$CMAKE_CALLS"
    "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
}
report() {
    echo "FAILED: $1: $2"
    sed 's/^/    stderr: /' "$scratch/err"
    failed=1
}
# refused TEXT COMMAND...: a non-zero exit, TEXT in the error, no cmake call.
refused() {
    local text="$1"
    shift
    run "$@"
    if [ "$status" -eq 0 ] || [ "$status" -eq 97 ]; then
        report "$*" "exit status $status, not a refusal"
    elif ! grep -qF -- "$text" "$scratch/err"; then
        report "$*" "the error does not name '$text'"
    elif [ -s "$CMAKE_CALLS" ]; then
        report "$*" "refused only after cmake ran: $(head -n 1 "$CMAKE_CALLS")"
    else
        echo "ok: $* is refused"
    fi
}
# builds TARGET COMMAND...: the command reaches the build, which is asked for
# TARGET (when one is given).
builds() {
    local target="$1"
    shift
    run "$@"
    if [ "$status" -ne 97 ]; then
        report "$*" "exit status $status: the build was not reached"
    elif [ -n "$target" ] && ! grep -- "--build" "$CMAKE_CALLS" | grep -qw -- "$target"; then
        report "$*" "the build was not asked for $target: $(grep -- --build "$CMAKE_CALLS")"
    else
        echo "ok: $* builds $target"
    fi
}

fuzz="$root/scripts/fuzz"
refused "'0'" "$fuzz" RegistryFuzzer 0
refused "'-5'" "$fuzz" RegistryFuzzer -5
refused "'abc'" "$fuzz" RegistryFuzzer abc
refused "'1.5'" "$fuzz" RegistryFuzzer 1.5
refused "''" "$fuzz" RegistryFuzzer ""
refused "'NoSuchFuzzer'" "$fuzz" NoSuchFuzzer
refused "'NoSuchFuzzer'" "$fuzz" NoSuchFuzzer 10
# The harness's source is in the folder, but it is no target.
refused "'FuzzHarness'" "$fuzz" FuzzHarness 10
refused "--bogus" "$fuzz" --bogus
refused "too many" "$fuzz" RegistryFuzzer 10 more
refused "--smoke" "$fuzz" --smoke RegistryFuzzer
builds "" "$fuzz" RegistryFuzzer 5
builds "" "$fuzz" --smoke

test="$root/scripts/test"
builds ProductVaskTests "$test" --asan Tests/ProductVask
builds ProductVaskTests "$test" --asan Tests/ProductVask/
builds ProductVaskTests "$test" --asan ProductVask
builds ProductVaskTests "$test" --asan ProductVaskTests
builds DriverThreadedTests "$test" --asan Driver/Threaded
builds DriverThreadedTests "$test" --asan Tests/Driver/Threaded/
builds DriverBenchmarks "$test" --asan Benchmarks
builds DriverThreadedTests "$test" --tsan Driver/Threaded
refused "'NoSuch'" "$test" --asan NoSuch
refused "'Tests/NoSuch/'" "$test" --asan Tests/NoSuch/
refused "'Tests'" "$test" --asan Tests
refused "'NoSuch'" "$test" --asan ProductVask NoSuch
refused "'Nope'" "$test" --tsan Nope
exit "$failed"
