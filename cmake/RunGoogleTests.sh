#!/usr/bin/env bash
# One CTest entry of a GoogleTest executable: its tests, or one shard of them,
# in as few processes as the results allow, each test with a time limit of its
# own.
#
#   RunGoogleTests.sh LIMIT SHARD SHARDS EXECUTABLE
#
# The shard is GoogleTest's own (GTEST_SHARD_INDEX is SHARD - 1 of
# GTEST_TOTAL_SHARDS SHARDS), over the tests GTEST_FILTER leaves when it is
# set. Its tests run in one process. A test that runs longer than LIMIT seconds
# is stopped, a test that ends the process (a crash, a sanitizer report, a bug
# check outside a death test, an exit) is named, and either way the shard's
# tests after it run on in a new process. When the process fails between or
# after tests that all passed (a leak found at exit), each test runs again on
# its own to find the one that fails. The run ends with each failed test, a line that names it
# and below it its failure lines (each "file:line: Failure" and the lines after it; for a test
# that ended the process, its last lines), and fails if any test did; with TEST_FAILURE_SUMMARIES
# set, those lines are also written to the file ENTRY.txt in that folder (ENTRY: the CTest
# entry's name, the executable's, with -SHARDofSHARDS when it has shards), for the summary at
# the end of scripts/test. It fails too when the filter leaves no test to run (in any shard).
set -uo pipefail
limit="$1"
shard="$2"
shards="$3"
executable="$4"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
unset GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX
# The results are read from the output: plain, one line per test start and end.
flags=(--gtest_color=no --gtest_brief=0 --gtest_print_time=1)

# The tests the filter leaves, "Suite.Name" each, in the order they run,
# disabled ones aside.
filtered_tests() {
    local listing line suite=""
    listing="$("$executable" --gtest_list_tests)" || return 1
    while IFS= read -r line; do
        line="${line%%  #*}"
        case "$line" in
        "  "*)
            line="${line#  }"
            case "$suite" in DISABLED_* | */DISABLED_*) continue ;; esac
            case "$line" in DISABLED_* | */DISABLED_*) continue ;; esac
            echo "$suite$line"
            ;;
        *.) suite="$line" ;;
        esac
    done <<<"$listing"
}
# The tests of the shard: those the filter leaves, counted out to the shards in turn.
shard_tests() {
    local test index=0
    while IFS= read -r test; do
        [ $((index % shards)) -eq $((shard - 1)) ] && echo "$test"
        index=$((index + 1))
    done < <(filtered_tests)
}

# The line of the test that started or ended last in a log.
last_test() {
    grep -aE '^\[ *(RUN|OK|FAILED|SKIPPED) *\] ' "$1" | tail -n 1
}
# Whether the process reached its end of tests (a test may also end it with
# exit status 0).
completed() {
    grep -aqE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$1"
}
# The tests that ended in a log, passed or not.
ended_tests() {
    grep -aE '^\[ *(OK|FAILED|SKIPPED) *\] .* \([0-9]+ ms\)$' "$1" | sed -E 's/^\[[^]]*\] ([^ ,]+).*/\1/'
}

# The lines that tell why test $1 failed in log $2: each "file:line: Failure"
# and up to 8 lines after it, up to the next line of GoogleTest's own; with
# none (a crash, a sanitizer report, a time-out), the test's last 6 lines. For
# no test named, the log's last 6 lines.
failure_lines() {
    awk -v name="$1" '
        name == "" { inside = 1 }
        $0 == "[ RUN      ] " name { inside = 1; next }
        !inside { next }
        # A parameterised test ends with "NAME, where GetParam() = ...";
        # the next test beginning ends it too.
        index($0, "[  FAILED  ] " name " (") == 1 || index($0, "[  FAILED  ] " name ",") == 1 { exit }
        name != "" && /^\[ RUN      \] / { exit }
        { last[count++ % 6] = $0 }
        /: Failure$/ { print; after = 8; found = 1; next }
        /^\[ *[A-Z]+ *\] / { after = 0 }
        after > 0 { print; after-- }
        END {
            if (!found) { for (i = count > 6 ? count - 6 : 0; i < count; i++) print last[i % 6] }
        }' "$2"
}

# Stops the process's group once one test has run longer than the limit.
watch() {
    local pid="$1" log="$2" running="" since="$SECONDS" line
    while sleep 2; do
        line="$(last_test "$log")"
        if [ "$line" != "$running" ]; then
            running="$line"
            since="$SECONDS"
        elif [[ "$running" == "[ RUN      ] "* ]] && [ $((SECONDS - since)) -ge "$limit" ]; then
            touch "$scratch/timed-out"
            kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid"
            return
        fi
    done
}

# Runs the executable once with the given arguments, in a process group of its
# own (a stop reaches the death tests' children too); shows its output when it
# ends and sets status and log.
runs=0
run() {
    runs=$((runs + 1))
    log="$scratch/log.$runs"
    rm -f "$scratch/timed-out"
    setsid "$executable" "${flags[@]}" "$@" >"$log" 2>&1 </dev/null &
    local pid=$!
    watch "$pid" "$log" >/dev/null 2>&1 &
    local watcher=$!
    wait "$pid"
    status=$?
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
    cat "$log"
}

# A failed test: what the summary names it, the test's name (none for a
# failure of the executable), and the log it failed in.
failures=()
failed_tests=()
failed_logs=()
failed() {
    failures+=("$1")
    failed_tests+=("$2")
    failed_logs+=("$3")
}
if [ "$shards" -gt 1 ]; then
    GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX=$((shard - 1)) run
else
    run
fi
# A run of no test passes nothing: the filter (or the executable) is wrong,
# unless the filter's tests all fall in the other shards.
if [ "$status" -eq 0 ] && completed "$log" &&
    grep -aqE '^\[==========\] 0 tests from 0 test suites ran' "$log"; then
    if ! wanted="$(filtered_tests)"; then
        echo "FAILED: $executable --gtest_list_tests did not list its tests"
        exit 1
    fi
    if [ -z "$wanted" ]; then
        if [ -n "${GTEST_FILTER:-}" ]; then
            echo "FAILED: GTEST_FILTER='$GTEST_FILTER' matches no test of $executable"
        else
            echo "FAILED: $executable has no test to run"
        fi
        exit 1
    fi
    echo "No test of GTEST_FILTER='${GTEST_FILTER:-}' falls in shard $shard of $shards: they run in the others"
fi
pending=()
while [ "$status" -ne 0 ] || ! completed "$log"; do
    line="$(last_test "$log")"
    if [ -z "$line" ]; then
        echo "FAILED: $executable ended before its first test (exit status $status)"
        failed "(the executable, before any test)" "" "$log"
        break
    fi
    if [[ "$line" != "[ RUN      ] "* ]]; then
        # gtest's own failure lines name the tests that failed an expectation.
        grep -aqE '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$log" && break
        echo "The process failed between or after its tests (exit status $status): each runs again on its own"
        [ ${#pending[@]} -gt 0 ] || mapfile -t pending < <(shard_tests)
        before=${#failures[@]}
        together="$log"
        for test in "${pending[@]}"; do
            run --gtest_filter="$test"
            [ "$status" -eq 0 ] && completed "$log" ||
                failed "$test (failed on its own, exit status $status)" "$test" "$log"
        done
        [ ${#failures[@]} -gt "$before" ] ||
            failed "(none on its own: the failure needs the tests together)" "" "$together"
        break
    fi
    stopped="${line#\[ RUN      \] }"
    if [ -f "$scratch/timed-out" ]; then
        echo "TIMEOUT: $stopped ran longer than $limit s and was stopped"
        failed "$stopped (timed out after $limit s)" "$stopped" "$log"
    else
        echo "CRASHED: $stopped ended the test process (exit status $status)"
        failed "$stopped (ended the process, exit status $status)" "$stopped" "$log"
    fi
    # On with the shard's tests that have not run yet.
    [ ${#pending[@]} -gt 0 ] || mapfile -t pending < <(shard_tests)
    mapfile -t pending < <(printf '%s\n' "${pending[@]}" | grep -vxF -f <(ended_tests "$log"; echo "$stopped"))
    [ ${#pending[@]} -gt 0 ] || break
    run --gtest_filter="$(IFS=:; echo "${pending[*]}")"
done

for each in "$scratch"/log.*; do
    while IFS= read -r test; do
        failed "$test" "$test" "$each"
    done < <(grep -aE '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$each" | sed -E 's/^\[[^]]*\] ([^ ,]+).*/\1/')
done
if [ ${#failures[@]} -gt 0 ]; then
    for index in "${!failures[@]}"; do
        echo "FAILED TEST: ${failures[$index]}"
        failure_lines "${failed_tests[$index]}" "${failed_logs[$index]}" | sed 's/^/    /'
    done >"$scratch/summary"
    cat "$scratch/summary"
    if [ -n "${TEST_FAILURE_SUMMARIES:-}" ]; then
        entry="$(basename "$executable")"
        [ "$shards" -gt 1 ] && entry="$entry-${shard}of$shards"
        cp "$scratch/summary" "$TEST_FAILURE_SUMMARIES/$entry.txt"
    fi
    exit 1
fi
