#!/usr/bin/env bash
# A fuzz target that keeps one device across inputs, held to what it promises:
# each input of its corpus leaves the same digest of what it observed when it
# runs alone in a fresh process, after the others in the corpus's order, and
# after them in the reverse order (the target prints one digest per input
# when FUZZ_DIGEST is set).
usage="usage: FuzzReplayTest.sh TARGET-EXECUTABLE CORPUS-FOLDER [MOST-INPUTS]"
set -uo pipefail
fail_usage() {
    echo "$usage" >&2
    echo "FuzzReplayTest.sh: $*" >&2
    exit 2
}
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
    echo "$usage"
    echo "Runs the first MOST-INPUTS (16 when not given) inputs of CORPUS-FOLDER, in name order,"
    echo "through TARGET-EXECUTABLE in one process forwards, in one backwards, and each alone,"
    echo "and fails naming every input whose digests differ."
    exit 0
fi
[ $# -ge 2 ] && [ $# -le 3 ] || fail_usage "expected two or three arguments, got $#"
target="$1"
corpus="$2"
most="${3:-16}"
[ -x "$target" ] || fail_usage "'$target' is not an executable"
[ -d "$corpus" ] || fail_usage "'$corpus' is not a folder"
[[ "$most" =~ ^[1-9][0-9]*$ ]] || fail_usage "MOST-INPUTS must be a whole number from 1, not '$most'"
mapfile -t inputs < <(find "$corpus" -maxdepth 1 -type f | LC_ALL=C sort | head -n "$most")
[ "${#inputs[@]}" -ge 2 ] || fail_usage "'$corpus' holds fewer than two inputs"

# One "INPUT DIGEST" line per input run, in the order they ran.
digests() {
    FUZZ_DIGEST=1 "$target" "$@" 2>&1 | awk '/^FUZZ DIGEST /{digest=$3} /^Executed /{print $2, digest; digest=""}'
    local statuses=("${PIPESTATUS[@]}")
    [ "${statuses[0]}" -eq 0 ] || { echo "FAILED: $target ended with status ${statuses[0]} over $*" >&2; return 1; }
}
declare -A forwards backwards
failed=0
while read -r input digest; do forwards[$input]="$digest"; done < <(digests "${inputs[@]}" || echo "FAILED -")
reversed=()
for ((k = ${#inputs[@]} - 1; k >= 0; --k)); do reversed+=("${inputs[$k]}"); done
while read -r input digest; do backwards[$input]="$digest"; done < <(digests "${reversed[@]}" || echo "FAILED -")
for input in "${inputs[@]}"; do
    alone="$(digests "$input" | awk '{print $2}' | tail -n 1)"
    if [ -z "$alone" ] || [ "$alone" != "${forwards[$input]:-}" ] || [ "$alone" != "${backwards[$input]:-}" ]; then
        echo "FAILED: $(basename "$input"): alone '${alone}', after the others '${forwards[$input]:-}', before them '${backwards[$input]:-}'"
        failed=1
    else
        echo "ok: $(basename "$input") $alone"
    fi
done
[ -z "${forwards[FAILED]:-}${backwards[FAILED]:-}" ] || failed=1
exit "$failed"
