#!/usr/bin/env bash
# The steps' logs (scripts/step-log.sh): a step's output goes to its log, which
# stands under its name only once the steps are done; on a terminal (a pseudo
# terminal that script(1) makes) the output's latest line stands as one status
# line, cut to the terminal's width and cleared at the end, and elsewhere
# nothing is shown; the command's status is the step's; a failed step ends
# with the build tool's failed step and the reason with the log's name, last.
#
#   StepLogTest.sh SOURCE-TREE
set -uo pipefail
root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
report() {
    echo "FAILED: $1"
    sed 's/^/    /' "$scratch/screen" 2>/dev/null | cat -v
    failed=1
}
log="$scratch/build/step.log"
# A build tool's lines, the last one longer than the terminal is wide.
cat >"$scratch/steps" <<END
source "$root/scripts/step-log.sh"
step_log_begin "$log"
step_log_run sh -c 'echo "[1/3] first"; echo "[2/3] second" >&2; printf "[3/3] %0100d\n" 0; exit \${STEP_STATUS:-0}'
status=\$?
[ -e "$log" ] && echo "named before its end"
step_log_end
exit \$status
END

# Not a terminal: nothing on the screen, every line in the log.
bash "$scratch/steps" >"$scratch/screen" 2>&1
status=$?
if [ "$status" -ne 0 ] || [ -s "$scratch/screen" ]; then
    report "not on a terminal: exit status $status, or it printed"
elif [ "$(cat "$log" 2>/dev/null | grep -c '^\[[123]/3\] ')" -ne 3 ] || [ -e "$log.partial" ]; then
    report "not on a terminal: the log does not hold the three lines whole"
else
    echo "ok: not on a terminal, the output goes to the log alone"
fi

# On a terminal 40 columns wide: the latest line as the status, then cleared.
rm -rf "$scratch/build"
STEP_STATUS=3 script -qefc "stty cols 40; bash '$scratch/steps'" "$scratch/screen" >/dev/null 2>&1 </dev/null
status=$?
screen="$(tr -d '\n' <"$scratch/screen" | sed 's/Script done.*$//')"
erase=$'\r\033[K'
expected="${erase}[1/3] first${erase}[2/3] second${erase}[3/3] $(printf '%033d' 0)${erase}"
if [ "$status" -ne 3 ]; then
    report "on a terminal: exit status $status, not the command's 3"
elif [[ "$screen" != *"$expected" ]] || [[ "$screen" == *"named before its end"* ]]; then
    report "on a terminal: not each line as the status line, cut to 39 columns, and cleared at the end"
elif [ "$(cat "$log" 2>/dev/null | grep -c '^\[[123]/3\] ')" -ne 3 ]; then
    report "on a terminal: the log does not hold the three lines"
else
    echo "ok: on a terminal, the latest line stands as the status line"
fi

# A failed build: its failed step, then the reason with the log's name, last.
{
    echo "[1/2] Building CXX object a.o"
    echo "FAILED: b.o"
    echo "b.cpp:1: error: expected ';'"
    echo "ninja: build stopped: subcommand failed."
} >"$scratch/build-output"
(
    source "$root/scripts/step-log.sh"
    step_log_begin "$log"
    step_log_run cat "$scratch/build-output" || true
    step_log_failed scripts/run "the simulator did not build"
) >"$scratch/out" 2>"$scratch/screen"
if [ "$(head -n 1 "$scratch/screen")" != "FAILED: b.o" ] ||
    [ "$(tail -n 1 "$scratch/screen")" != "scripts/run: the simulator did not build (the whole output: $log)" ] ||
    [ ! -f "$log" ] || [ -s "$scratch/out" ]; then
    report "a failed build: not its failed step and then the reason, last, on stderr"
else
    echo "ok: a failed build ends with its failed step and the reason last"
fi
exit "$failed"
