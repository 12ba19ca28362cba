#!/usr/bin/env bash
# The runner of the executables' CTest entries and GTEST_FILTER: a filter that
# matches no test fails the entry and names the filter; a shard that the
# filter's tests all miss passes and says so; an executable that cannot list
# its tests fails the entry for that reason. A failed test's failure lines end
# the entry's output below its name (and go to TEST_FAILURE_SUMMARIES), also
# when many lines of the test's own came after them, or its last lines when it
# ended the process.
#
#   RunGoogleTestsTest.sh RUNNER PROBE   (PROBE: RunnerProbe, five passing tests, three of
#                                         which fail when asked)
set -uo pipefail
runner="$1"
probe="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
# entry FILTER SHARD SHARDS EXPECTED-STATUS TEXT: the entry's exit status and a
# line of its output. FILTER "-" leaves GTEST_FILTER unset.
entry() {
    local filter="$1" shard="$2" shards="$3" expected="$4" text="$5" status
    if [ "$filter" = - ]; then
        env -u GTEST_FILTER bash "$runner" 60 "$shard" "$shards" "$executable" >"$scratch/out" 2>&1
    else
        GTEST_FILTER="$filter" bash "$runner" 60 "$shard" "$shards" "$executable" >"$scratch/out" 2>&1
    fi
    status=$?
    local name="filter '$filter', shard $shard of $shards"
    if { [ "$expected" -eq 0 ] && [ "$status" -ne 0 ]; } || { [ "$expected" -ne 0 ] && [ "$status" -eq 0 ]; }; then
        echo "FAILED: $name: exit status $status"
        sed 's/^/    /' "$scratch/out"
        failed=1
    elif ! grep -qF -- "$text" "$scratch/out"; then
        echo "FAILED: $name: no line '$text'"
        sed 's/^/    /' "$scratch/out"
        failed=1
    else
        echo "ok: $name"
    fi
}
executable="$probe"
entry - 1 1 0 "[  PASSED  ] 5 tests."
entry 'NoSuchSuite.*' 1 1 1 "FAILED: GTEST_FILTER='NoSuchSuite.*' matches no test of $probe"
entry '-RunnerProbe*' 1 1 1 "FAILED: GTEST_FILTER='-RunnerProbe*' matches no test of $probe"
entry 'NoSuchSuite.*' 2 2 1 "FAILED: GTEST_FILTER='NoSuchSuite.*' matches no test of $probe"
entry 'RunnerProbe.First' 1 2 0 "[       OK ] RunnerProbe.First"
entry 'RunnerProbe.First' 2 2 0 "No test of GTEST_FILTER='RunnerProbe.First' falls in shard 2 of 2"
# The probe running none of its tests, but failing to list them.
executable="$scratch/unlisted"
cat >"$executable" <<END
#!/usr/bin/env bash
for argument in "\$@"; do [ "\$argument" = --gtest_list_tests ] && exit 3; done
GTEST_FILTER='NoSuchSuite.*' exec "$probe" "\$@"
END
chmod +x "$executable"
entry - 1 1 1 "FAILED: $executable --gtest_list_tests did not list its tests"

# ends RUNNER_PROBE LINE...: the entry fails, and its output and the summary
# file end with the lines given (each a grep pattern), after its last line
# that starts with "FAILED TEST: ".
ends() {
    local asked="$1" status
    shift
    rm -rf "$scratch/summaries"
    mkdir "$scratch/summaries"
    RUNNER_PROBE="$asked" TEST_FAILURE_SUMMARIES="$scratch/summaries" GTEST_FILTER='RunnerProbe.*' \
        bash "$runner" 60 1 1 "$executable" >"$scratch/out" 2>&1
    status=$?
    local name="a probe that is asked to $asked"
    for output in "$scratch/out" "$scratch/summaries/RunnerProbe.txt"; do
        sed -n '/^FAILED TEST: /h; /^FAILED TEST: /,$!d; /^FAILED TEST: /!H; ${x;p}' "$output" 2>/dev/null \
            >"$scratch/end"
        local expected=("$@") index=0 line mismatch=""
        while IFS= read -r line; do
            [ $index -lt ${#expected[@]} ] && [[ "$line" =~ ${expected[$index]} ]] ||
                mismatch="line $((index + 1)) is '$line'"
            index=$((index + 1))
            [ -z "$mismatch" ] || break
        done <"$scratch/end"
        [ -n "$mismatch" ] || [ $index -eq ${#expected[@]} ] || mismatch="$index lines where ${#expected[@]} were expected"
        if [ "$status" -eq 0 ] || [ -n "$mismatch" ]; then
            echo "FAILED: $name: exit status $status; the end of $(basename "$output") differs: $mismatch"
            sed 's/^/    /' "$scratch/end"
            failed=1
        else
            echo "ok: $name: $(basename "$output") ends with its failure"
        fi
    done
}
executable="$probe"
ends fail '^FAILED TEST: RunnerProbe\.FailsWhenAsked$' '^    .*/RunnerProbe\.cpp:[0-9]+: Failure$' \
    '^    Expected equality of these values:$' '^      1 \+ 1$' '^        Which is: 2$' '^      3$' \
    '^    the probe fails as asked$' "^    a line of the probe's own, 0$" "^    a line of the probe's own, 1$" \
    "^    a line of the probe's own, 2$"
ends crash '^FAILED TEST: RunnerProbe\.FailsWhenAsked \(ended the process, exit status 134\)$' \
    '^    the probe ends the process$'

# A parameterised test's name is followed by its parameter where it failed:
# each instance's lines are its own, not the next instance's too.
rm -rf "$scratch/summaries"
mkdir "$scratch/summaries"
RUNNER_PROBE=seeds TEST_FAILURE_SUMMARIES="$scratch/summaries" GTEST_FILTER='RunnerProbe/*' \
    bash "$runner" 60 1 1 "$executable" >"$scratch/out" 2>&1
status=$?
for output in "$scratch/out" "$scratch/summaries/RunnerProbe.txt"; do
    summary="$(sed -n '/^FAILED TEST: /,$p' "$output" 2>/dev/null)"
    first="$(grep -c 'seed 0 fails as asked' <<<"$summary")"
    second="$(grep -c 'seed 1 fails as asked' <<<"$summary")"
    if [ "$status" -eq 0 ] || [ "$first" -ne 1 ] || [ "$second" -ne 1 ]; then
        echo "FAILED: two failed instances: exit status $status; in $(basename "$output") seed 0's line $first times, seed 1's $second times (once each expected)"
        sed 's/^/    /' <<<"$summary"
        failed=1
    else
        echo "ok: two failed instances: $(basename "$output") gives each its own lines"
    fi
done
exit "$failed"
