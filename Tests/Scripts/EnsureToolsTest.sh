#!/usr/bin/env bash
# scripts/ensure-tools on a machine that lacks the tools, run as a copy in a
# scratch tree (ScratchTree.sh) with a PATH of its own: apt-get, dpkg, id and
# sudo are stubs, and no tool is found unless a case puts its stub there.
# - it prints one line per step, with the number of packages and their sizes,
#   and apt-get's own output goes to the log it names, written whole;
# - a failing apt-get fails it with the log's last lines and the reason last;
# - not root, it installs through sudo, and without sudo (or when sudo says
#   no) it stops with the reason before apt-get is asked anything;
# - with everything there it says and runs nothing.
#
#   EnsureToolsTest.sh SOURCE-TREE
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/ScratchTree.sh"
failed=0
report() {
    echo "FAILED: $1"
    for output in out err; do
        sed "s/^/    $output: /" "$scratch/$output"
    done
    failed=1
}

bin="$scratch/tools"
mkdir -p "$bin"
# What the script itself runs, as they are.
for tool in bash env dirname mkdir sed mv rm grep tail cat; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
export APT_CALLS="$scratch/apt-calls" SUDO_CALLS="$scratch/sudo-calls"
cat >"$bin/apt-get" <<'END'
#!/usr/bin/env bash
echo "$* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$APT_CALLS"
case "$1 $2" in
"update "*)
    echo "Hit:1 http://deb.debian.org/debian bookworm InRelease"
    echo "apt-get's own line (update)"
    ;;
"install --assume-no")
    echo "The following NEW packages will be installed:"
    echo "0 upgraded, 203 newly installed, 0 to remove and 0 not upgraded."
    echo "Need to get 357 MB of archives."
    echo "After this operation, 1477 MB of additional disk space will be used."
    echo "Do you want to continue? [Y/n] N"
    echo "Abort."
    exit 1
    ;;
"install -y")
    for n in $(seq 1 300); do echo "Unpacking package$n (1.0) ..."; done
    echo "apt-get's own line (install)"
    if [ "${STUB_APT:-pass}" = fail ]; then
        echo "E: Unable to fetch some archives, maybe run apt-get update or try with --fix-missing?"
        exit 100
    fi
    ;;
*) exit 99 ;;
esac
END
cat >"$bin/dpkg" <<'END'
#!/usr/bin/env bash
[ "${STUB_INSTALLED:-0}" = 1 ]
END
cat >"$bin/id" <<'END'
#!/usr/bin/env bash
echo "${STUB_UID:-0}"
END
cat >"$scratch/sudo" <<'END'
#!/usr/bin/env bash
echo "$*" >>"$SUDO_CALLS"
[ "$1" = -v ] && { [ "${STUB_SUDO:-yes}" = yes ]; exit; }
exec "$@"
END
ln -s "$(command -v seq)" "$bin/seq"
chmod +x "$bin/apt-get" "$bin/dpkg" "$bin/id" "$scratch/sudo"
log="$tree/build/ensure-tools.log"
packages="cmake g++ clang-14 lld ninja-build git util-linux valgrind libgtest-dev libgmock-dev libbenchmark-dev"

run() {
    rm -f "$APT_CALLS" "$SUDO_CALLS" "$log" "$log.partial"
    PATH="$bin" "$tree/scripts/ensure-tools" >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
}
last_error() { tail -n 1 "$scratch/err"; }

# As root, everything missing.
run
expected="Missing: $packages; installing them with apt-get (its output: $log)
Updating the package lists
Installing 203 packages, 357 MB to download, 1477 MB on disk (on a bare system this takes several minutes)
Installed $packages"
if [ "$status" -ne 0 ] || [ "$(cat "$scratch/out")" != "$expected" ] || [ -s "$scratch/err" ]; then
    report "as root: exit status $status, or not one line per step on stdout and nothing on stderr"
elif grep -q "apt-get's own line" "$scratch/out" "$scratch/err"; then
    report "as root: apt-get's output is on the screen"
elif ! grep -q "apt-get's own line (update)" "$log" || ! grep -q "apt-get's own line (install)" "$log" ||
    [ -e "$log.partial" ]; then
    report "as root: the log $log does not hold apt-get's output whole"
elif ! grep -qx "install -y $packages DEBIAN_FRONTEND=noninteractive" "$APT_CALLS" || [ -e "$SUDO_CALLS" ]; then
    report "as root: apt-get was not asked to install them without questions, or sudo was run: $(cat "$APT_CALLS")"
else
    echo "ok: as root it says each step and keeps apt-get's output in its log"
fi

# A failing apt-get.
STUB_APT=fail run
if [ "$status" -eq 0 ]; then
    report "a failing apt-get: exit status 0"
elif [ "$(last_error)" != "scripts/ensure-tools: apt-get could not install $packages (the whole output: $log)" ]; then
    report "a failing apt-get: the last line is not the reason with the log's name"
elif ! tail -n 2 "$scratch/err" | head -n 1 | grep -q '^E: Unable to fetch'; then
    report "a failing apt-get: apt-get's own reason is not above it"
elif [ ! -f "$log" ] || [ -e "$log.partial" ] || ! grep -q '^E: Unable to fetch' "$log"; then
    report "a failing apt-get: the log is not there whole"
else
    echo "ok: a failing apt-get fails it with apt-get's last lines and the reason last"
fi

# Not root: through sudo; without it, or refused by it, the reason alone.
ln -s "$scratch/sudo" "$bin/sudo"
STUB_UID=1000 run
if [ "$status" -ne 0 ] || [ "$(grep -c 'apt-get' "$SUDO_CALLS")" -ne 3 ] || [ "$(head -n 1 "$SUDO_CALLS")" != -v ]; then
    report "not root, with sudo: exit status $status, or apt-get was not run through sudo: $(cat "$SUDO_CALLS" 2>/dev/null)"
else
    echo "ok: not root, it asks sudo first and runs apt-get through it"
fi
STUB_UID=1000 STUB_SUDO=no run
if [ "$status" -ne 1 ] || [[ "$(last_error)" != *"sudo did not let this user install them"* ]] || [ -e "$APT_CALLS" ]; then
    report "not root, sudo refusing: exit status $status, or not stopped with the reason before apt-get"
else
    echo "ok: not root, refused by sudo, it stops with the reason"
fi
rm "$bin/sudo"
STUB_UID=1000 run
if [ "$status" -ne 1 ] || [[ "$(last_error)" != *"needs root, and there is no sudo"* ]] || [ -e "$APT_CALLS" ] ||
    [ -e "$log" ]; then
    report "not root, no sudo: exit status $status, or not stopped with the reason before apt-get"
else
    echo "ok: not root and without sudo, it stops with the reason"
fi

# Everything there.
for tool in cmake g++ clang++-14 ld.lld ninja git flock valgrind; do
    printf '#!/bin/sh\n' >"$bin/$tool"
    chmod +x "$bin/$tool"
done
STUB_INSTALLED=1 run
if [ "$status" -ne 0 ] || [ -s "$scratch/out" ] || [ -s "$scratch/err" ] || [ -e "$APT_CALLS" ]; then
    report "with everything there: exit status $status, or it printed or ran apt-get"
else
    echo "ok: with everything there it does nothing"
fi
exit "$failed"
