#!/usr/bin/env bash
# The scripts' arguments: what scripts/fuzz, scripts/test, scripts/ensure-tools
# and Tools/Benchmarks/callgrind-instructions-per-packet refuse is refused
# with exit status 2, the usage's first lines and then the error naming it,
# the last line on the screen, on stderr, before anything is configured or
# built; what they take reaches the build with the
# target it names; --help prints the usage on stdout and exits with 0. They
# run as copies in a scratch tree, with cmake a stub (ScratchTree.sh).
#
#   ScriptArgumentTest.sh SOURCE-TREE
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/ScratchTree.sh"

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
# refused TEXT COMMAND...: exit status 2, TEXT in the error, which is the last
# line, a usage line before it, on stderr (a few lines: a whole help would push
# the error off the screen), nothing on stdout, no cmake call.
refused() {
    local text="$1"
    shift
    run "$@"
    if [ "$status" -ne 2 ]; then
        report "$*" "exit status $status, not a refusal's 2"
    elif ! tail -n 1 "$scratch/err" | grep -qF -- "$text"; then
        report "$*" "the last line is no error that names '$text'"
    elif ! grep -q '^usage: ' "$scratch/err"; then
        report "$*" "no usage with the error"
    elif [ "$(wc -l <"$scratch/err")" -gt 3 ]; then
        report "$*" "$(wc -l <"$scratch/err") lines with the error, not a usage line or two and the error"
    elif [ -s "$scratch/out" ]; then
        report "$*" "it printed on stdout: $(head -n 1 "$scratch/out")"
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

# helps COMMAND... -- TEXT...: exit status 0, each TEXT in the usage on
# stdout, nothing on stderr, no cmake call.
helps() {
    local command=()
    while [ "$1" != -- ]; do
        command+=("$1")
        shift
    done
    shift
    run "${command[@]}"
    local missing=()
    for text in "$@"; do
        grep -qF -- "$text" "$scratch/out" || missing+=("'$text'")
    done
    if [ "$status" -ne 0 ]; then
        report "${command[*]}" "exit status $status"
    elif [ ${#missing[@]} -gt 0 ]; then
        report "${command[*]}" "the usage on stdout does not name ${missing[*]}"
    elif [ -s "$scratch/err" ] || [ -s "$CMAKE_CALLS" ]; then
        report "${command[*]}" "it printed on stderr or ran cmake"
    else
        echo "ok: ${command[*]} prints the usage"
    fi
}

fuzz="$tree/scripts/fuzz"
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

test="$tree/scripts/test"
builds ProductVaskTests "$test" --asan Tests/ProductVask
builds ProductVaskTests "$test" --asan Tests/ProductVask/
builds ProductVaskTests "$test" --asan ProductVask
builds ProductVaskTests "$test" --asan ProductVaskTests
builds DriverThreadedTests "$test" --asan Driver/Threaded
builds DriverThreadedTests "$test" --asan Tests/Driver/Threaded/
builds DriverBenchmarks "$test" --asan Benchmarks
builds DriverThreadedTests "$test" --tsan Driver/Threaded
builds thread_safety_check "$test" --asan
builds thread_safety_check "$test" --asan ProductVask
# The whole run leaves the lock check to its clang builds, yet configures
# build/test exactly as the quick loop does: a configuration of its own would
# make the next quick loop check or build the driver's sources again.
configured_as() {
    run "$@"
    grep -F -- "-B $tree/build/test " "$CMAKE_CALLS"
}
whole="$(configured_as "$test")"
asked="$(grep -- --build "$CMAKE_CALLS")"
quick="$(configured_as "$test" --asan ProductVask)"
if [ -z "$whole" ] || [ "$whole" != "$quick" ]; then
    report "$test" "build/test configured otherwise than by the quick loop: '$whole', '$quick'"
elif grep -qw thread_safety_check <<<"$asked"; then
    report "$test" "the whole run's g++ build makes the lock check: $asked"
else
    echo "ok: $test configures build/test as the quick loop does, without the lock check's build"
fi
refused "'NoSuch'" "$test" --asan NoSuch
refused "'Tests/NoSuch/'" "$test" --asan Tests/NoSuch/
refused "'Tests'" "$test" --asan Tests
refused "'NoSuch'" "$test" --asan ProductVask NoSuch
refused "'Nope'" "$test" --tsan Nope
refused "unknown part '--bogus'" "$test" --bogus
refused "--fuzz takes no names" "$test" --fuzz ProductVask
refused "unknown part ''" "$test" ""
refused "unknown part 'all'" "$test" all

callgrind="$tree/Tools/Benchmarks/callgrind-instructions-per-packet"
refused "unknown option --bogus" "$callgrind" --bogus
refused "one build folder at most" "$callgrind" build/a build/b
refused "takes no argument" "$tree/scripts/ensure-tools" --bogus

fuzz_usage=("usage: scripts/fuzz" --smoke --list --help SECONDS RegistryFuzzer TransmitPacketFuzzer FUZZ_MERGE
    FUZZ_BUILD "Examples:")
helps "$fuzz" --help -- "${fuzz_usage[@]}"
helps "$fuzz" -h -- "${fuzz_usage[@]}"
test_usage=("usage: scripts/test" "--asan [NAME...]" --fuzz "--tsan [NAME...]" --help ProductVaskTests
    DriverThreadedTests Benchmarks GTEST_FILTER "Examples:")
helps "$test" --help -- "${test_usage[@]}"
helps "$test" -h -- "${test_usage[@]}"
helps "$test" --asan ProductVask --help -- "${test_usage[@]}"
helps "$tree/scripts/ensure-tools" --help -- "usage: scripts/ensure-tools" apt-get sudo build/ensure-tools.log
helps "$callgrind" --help -- "usage: Tools/Benchmarks/callgrind-instructions-per-packet"
exit "$failed"
