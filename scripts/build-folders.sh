# Sourced, not run: what scripts/run, scripts/test, scripts/fuzz and
# Tools/Benchmarks/callgrind-instructions-per-packet do alike with a build
# folder.

# lock_build_folder WHO FOLDER: one run at a time in FOLDER. Two builds at
# once in one folder break each other (the build tool takes no lock of its
# own: one links a library the other is still writing), and tests read what a
# build writes. The lock (flock(1), on the folder itself) is held until
# unlock_build_folder or the end of the script, and by every command started
# meanwhile, which inherits it; a run that finds it held says so on stderr and
# waits. A script holds one folder's lock at a time: taking another gives the
# first up, so that it never waits for itself.
build_folder_lock=
lock_build_folder() {
    local who="$1" folder="$2"
    unlock_build_folder
    mkdir -p "$folder"
    exec {build_folder_lock}<"$folder"
    if ! flock --nonblock "$build_folder_lock"; then
        echo "$who: another run in this clone is using $folder; waiting for it to end" >&2
        flock "$build_folder_lock"
    fi
}
unlock_build_folder() {
    if [ -n "$build_folder_lock" ]; then
        exec {build_folder_lock}<&-
        build_folder_lock=
    fi
}

# run_tests FOLDER CTEST-ARGUMENTS...: ctest in FOLDER; when an entry fails,
# its output (and every other's) is followed by a summary, the run's last
# lines: each failed entry with the tests that failed in it and their failure
# lines (cmake/RunGoogleTests.sh writes them to TEST_FAILURE_SUMMARIES), or,
# for an entry of another kind, the lines of its output that start with FAIL
# (the scripts' own checks), else its last lines. Returns ctest's status.
run_tests() {
    local folder="$1"
    shift
    local summaries="$folder/Testing/FailedTests" status=0
    rm -rf "$summaries" "$folder/Testing/Temporary/LastTestsFailed.log"
    mkdir -p "$summaries"
    (cd "$folder" && TEST_FAILURE_SUMMARIES="$summaries" ctest "$@") || status=$?
    [ "$status" -eq 0 ] || summarise_failed_tests "$folder" "$summaries"
    return "$status"
}

summarise_failed_tests() {
    local folder="$1" summaries="$2" line entry
    local failed="$folder/Testing/Temporary/LastTestsFailed.log"
    [ -s "$failed" ] || return 0
    echo
    echo "==== Failed: $(wc -l <"$failed") CTest entries (their whole output is above) ===="
    while IFS= read -r line; do
        entry="${line#*:}"
        echo "$entry"
        if [ -s "$summaries/$entry.txt" ]; then
            sed 's/^/    /' "$summaries/$entry.txt"
        else
            # ctest's log of every entry's output.
            awk -v entry="$entry" '
                /^[0-9]+\/[0-9]+ Test: / {
                    name = $0
                    sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
                    mine = name == entry
                    next
                }
                mine && $0 == "Output:" { getline; inside = 1; next }
                mine && inside && $0 == "<end of output>" { inside = 0; mine = 0; next }
                mine && inside {
                    lines[count++] = $0
                    if ($0 ~ /^FAIL/) { failing[failures++] = $0 }
                }
                END {
                    if (failures > 0) { for (i = 0; i < failures; i++) print "    " failing[i]; exit }
                    for (i = count > 8 ? count - 8 : 0; i < count; i++) print "    " lines[i]
                }' "$folder/Testing/Temporary/LastTest.log"
        fi
    done <"$failed"
}
