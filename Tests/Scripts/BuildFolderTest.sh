#!/usr/bin/env bash
# The scripts with their build folders, run as copies in a scratch tree with
# cmake a stub (ScratchTree.sh):
# - each script that builds waits, and says so, while another run holds its
#   build folder, and goes on to the build once it is free;
# - scripts/test with every part, which runs scripts/fuzz, never waits for
#   itself;
# - an interrupt of scripts/run before the simulator runs says so, leaves no
#   partial log and exits with 130;
# - when tests fail, scripts/test's output ends with each failed CTest entry
#   and its tests' failure lines (over a real ctest of entries made here).
#
#   BuildFolderTest.sh SOURCE-TREE PROBE   (PROBE: RunnerProbe)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/ScratchTree.sh"
probe="$2"
# Each run's own process group, as a shell with job control gives each job:
# Ctrl-C is sent to one run's group, and its signals are not ignored.
set -m
# Nothing of a check outlives it: a holder inherits the lock of the build folder
# the scripts/test running this check holds.
trap 'free_folder; [ -z "${pid:-}" ] || kill -KILL -- "-$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
failed=0
report() {
    echo "FAILED: $1: $2"
    for output in out err; do
        sed "s/^/    $output: /" "$scratch/$output"
    done
    failed=1
}
# Whether the condition (a command) holds within 20 s.
within() {
    local tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] || return 1
        sleep 0.1
    done
}
said_wait() { grep -q "another run in this clone is using $folder; waiting for it to end" "$scratch/err"; }
built() { grep -q -- "--build" "$CMAKE_CALLS" 2>/dev/null; }
running() { kill -0 "$pid" 2>/dev/null; }
# Another run holding FOLDER's lock: a process of its own, so that no run
# started here inherits the lock (a lock is its open file's, which a child
# shares); free_folder ends it.
hold_folder() {
    mkdir -p "$1"
    flock "$1" sleep 60 >/dev/null 2>&1 </dev/null &
    holder=$!
    within held "$1"
}
held() { ! flock --nonblock "$1" true; }
free_folder() {
    if [ -n "${holder:-}" ]; then
        kill -- "-$holder" 2>/dev/null
        wait "$holder" 2>/dev/null
        holder=
    fi
}
start() {
    rm -f "$CMAKE_CALLS"
    "$@" >"$scratch/out" 2>"$scratch/err" </dev/null &
    pid=$!
}
# Sets status to the started run's once it ends, within 20 s; else stops it
# (the run's process group) and fails.
finish() {
    if within eval '! running'; then
        wait "$pid"
        status=$?
        return 0
    fi
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=timeout
    return 1
}

# waits FOLDER COMMAND...: with FOLDER's lock held (as another run holds it),
# the command says it waits and does not build; once it is free it builds.
waits() {
    folder="$tree/$1"
    shift
    hold_folder "$folder"
    start "$@"
    if ! within said_wait; then
        report "$*" "it did not say it waits for $folder"
    elif built || ! running; then
        report "$*" "it went on while another run held $folder"
    else
        free_folder
        if ! finish; then
            report "$*" "still running 20 s after $folder was free"
        elif [ "$status" -eq 0 ] || ! built; then
            report "$*" "exit status $status: the build was not reached once $folder was free"
        else
            echo "ok: $* waits for $folder"
        fi
    fi
    free_folder
    finish
}
waits build/release "$tree/scripts/run" --help
waits build/test "$tree/scripts/test" --asan ProductVask
waits build/tsan "$tree/scripts/test" --tsan Driver/Threaded
waits build/fuzz "$tree/scripts/test" --fuzz
waits build/fuzz "$tree/scripts/fuzz" RegistryFuzzer 5
waits build/release "$tree/Tools/Benchmarks/callgrind-instructions-per-packet"

# Every part, each build and test run passing: the lock of one part's folder
# is never in the way of the next part's, nor of scripts/fuzz's own.
cat >"$scratch/bin/ctest" <<'END'
#!/usr/bin/env bash
exit 0
END
chmod +x "$scratch/bin/ctest"
STUB_BUILD=pass start "$tree/scripts/test"
if ! finish; then
    report "scripts/test" "still running after 20 s"
elif [ "$status" -ne 0 ]; then
    report "scripts/test" "exit status $status"
elif [ "$(grep -c -- --build "$CMAKE_CALLS")" -ne 3 ]; then
    report "scripts/test" "not three builds: $(grep -- --build "$CMAKE_CALLS")"
else
    echo "ok: scripts/test runs every part without waiting for itself"
fi
rm "$scratch/bin/ctest"

# interrupted WHEN: scripts/run interrupted (SIGINT to its process group, as
# Ctrl-C sends it) in the build or while it waits for the build folder.
interrupted() {
    local when="$1" ready
    folder="$tree/build/release"
    if [ "$when" = "in the build" ]; then
        ready=built
    else
        hold_folder "$folder"
        ready=said_wait
    fi
    STUB_BUILD=endless start "$tree/scripts/run" --help
    if ! within "$ready"; then
        report "scripts/run $when" "it did not get there"
    else
        kill -INT -- "-$pid"
        if ! finish; then
            report "scripts/run $when" "still running 20 s after the interrupt"
        elif [ "$status" -ne 130 ] || ! grep -qx "scripts/run: interrupted; the simulator was not run" "$scratch/err"; then
            report "scripts/run $when" "exit status $status, and not said to be interrupted"
        elif grep -q "did not build" "$scratch/err"; then
            report "scripts/run $when" "said not to have built"
        elif [ -e "$folder/simulator-build.log.partial" ]; then
            report "scripts/run $when" "it left the build's partial log"
        else
            echo "ok: scripts/run interrupted $when says so and exits with 130"
        fi
    fi
    free_folder
    kill -KILL -- "-$pid" 2>/dev/null
    finish
}
mkdir -p "$tree/build/release"
interrupted "in the build"
interrupted "while it waits for the build folder"

# A failed test's lines at the end of scripts/test's output: a GoogleTest
# executable's entry (named as add_subsystem_tests names it, after the
# executable) whose failing test prints hundreds of lines after its failure,
# an entry of another kind, and one that passes.
mkdir -p "$tree/build/test"
cat >"$tree/build/test/CTestTestfile.cmake" <<END
add_test(RunnerProbe bash "$root/cmake/RunGoogleTests.sh" 60 1 1 "$probe")
set_tests_properties(RunnerProbe PROPERTIES ENVIRONMENT RUNNER_PROBE=fail)
add_test(PlainCheck sh -c "echo 'ok: a check'; echo 'FAILED: a plain check'; echo 'ok: another check'; exit 1")
add_test(Passing sh -c "exit 0")
END
STUB_BUILD=pass "$tree/scripts/test" --asan >"$scratch/out" 2>"$scratch/err"
status=$?
sed -n '/^==== Failed: /,$p' "$scratch/out" >"$scratch/end"
expected=("==== Failed: 2 CTest entries \\(their whole output is above\\) ===="
    "RunnerProbe"
    "    FAILED TEST: RunnerProbe.FailsWhenAsked"
    "        $root/Tests/Scripts/RunnerProbe.cpp:[0-9]+: Failure"
    "        Expected equality of these values:")
mismatch=""
for index in "${!expected[@]}"; do
    line="$(sed -n "$((index + 1))p" "$scratch/end")"
    [[ "$line" =~ ^${expected[$index]}$ ]] || { mismatch="line $((index + 1)) is '$line'"; break; }
done
[ -n "$mismatch" ] || [ "$(sed -n '$p' "$scratch/end")" = "    FAILED: a plain check" ] ||
    mismatch="its last line is '$(sed -n '$p' "$scratch/end")'"
[ -n "$mismatch" ] || [ "$(grep -c '^PlainCheck$' "$scratch/end")" -eq 1 ] || mismatch="PlainCheck is not named"
if [ "$status" -eq 0 ] || [ -n "$mismatch" ]; then
    report "scripts/test --asan with failing tests" "exit status $status; the summary at the end: $mismatch"
else
    echo "ok: scripts/test --asan ends with the failed tests' failure lines"
fi
exit "$failed"
