# Sourced, not run: a step whose tools talk at length (apt-get, the build
# tool) writes what they say to a log, and the script prints one line of its
# own for the step and names the log. Used by scripts/ensure-tools,
# scripts/run and Tools/Benchmarks/callgrind-instructions-per-packet.
#
#   step_log_begin LOG     a log for the steps that follow (its folder made);
#   step_log_run COMMAND...
#                          runs the command, its output and errors appended to
#                          the log; on a terminal, the output's latest line
#                          stands as a one-line status (the build tool's
#                          "[N/M] ..." step, apt-get's package) and is cleared
#                          when the command ends; elsewhere (a CI log, a pipe)
#                          nothing is shown. Returns the command's status;
#   step_log_end           the log under its name: it is written to LOG.partial
#                          and renamed when the steps are done, so that LOG is
#                          never half of a run's output;
#   step_log_discard       the partial log removed (an interrupted run);
#   step_log_failed WHO TEXT
#                          ends the log and prints, on stderr, its part that
#                          tells why (from the build tool's first "FAILED:"
#                          step, else its last lines), then "WHO: TEXT (the
#                          whole output: LOG)" as the last line on the screen.
step_log=
step_log_begin() {
    step_log="$1"
    mkdir -p "$(dirname "$step_log")"
    : >"$step_log.partial"
}

step_log_run() {
    local partial="$step_log.partial" width status errexit=0
    if [ ! -t 1 ]; then
        "$@" >>"$partial" 2>&1 </dev/null && return 0 || return $?
    fi
    width="$(tput cols 2>/dev/null || echo 80)"
    [[ "$width" =~ ^[0-9]+$ ]] && [ "$width" -gt 1 ] || width=80
    [[ $- == *e* ]] && errexit=1
    set +e
    "$@" 2>&1 </dev/null | step_log_status "$((width - 1))" 3>&1 >>"$partial"
    status=${PIPESTATUS[0]}
    [ "$errexit" -eq 0 ] || set -e
    return "$status"
}

# Every line to the log (standard output), the latest one also on fd 3, the
# terminal, cut to its width so that it never wraps onto a second line.
step_log_status() {
    local width="$1" line
    while IFS= read -r line; do
        printf '%s\n' "$line"
        line="${line//$'\r'/}"
        printf '\r\033[K%s' "${line:0:width}" >&3
    done
    printf '\r\033[K' >&3
}

step_log_end() {
    if [ -n "$step_log" ] && [ -f "$step_log.partial" ]; then
        mv -f "$step_log.partial" "$step_log"
    fi
}

step_log_discard() {
    [ -z "$step_log" ] || rm -f "$step_log.partial"
}

step_log_failed() {
    local who="$1" text="$2"
    step_log_end
    if grep -q '^FAILED: ' "$step_log"; then
        sed -n '/^FAILED: /,$p' "$step_log" >&2
    else
        tail -n 20 "$step_log" >&2
    fi
    echo "$who: $text (the whole output: $step_log)" >&2
}
