#!/usr/bin/env bash
# The names check itself (scripts/check-docs): a document that names what the
# tree holds passes, and each kind of name the tree does not hold fails the
# check with an error that names it, its file and its line, as does a name
# written with a file that does not declare it; text marked with a
# dagger, build outputs and fenced blocks are not looked for; a wrong command
# line is refused with exit status 2.
#
#   DocumentCheckTest.sh SOURCE-TREE
set -uo pipefail
root="$1"
check="$root/scripts/check-docs"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dagger=$'\xe2\x80\xa0'

failed=0
run() {
    "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
}
report() {
    echo "FAILED: $1"
    sed 's/^/    stderr: /' "$scratch/err"
    failed=1
}
# A document of the given lines.
document() {
    printf '%s\n' "$@" >"$scratch/doc.md"
}

# Names the tree holds, in every form the check reads.
document "The queue \`NetAdapterTxQueue\` and \`NetAdapterTxQueue::EvtAdvance\`, \`EvtAdvance()\`," \
    "\`kstd::BatchedCounter\`, \`platform::device::EnterLowPower\` and \`clang-14\`;" \
    "paths \`Sources/NetAdapter/NetAdapterTxQueue.cpp\`, \`Phy/Phy.h\`, \`TxDecisionInputs.h\`," \
    "\`Tests/Fuzz/corpus/<target>/\`, \`Tests/ProductVask/\` and a build's \`build/release/simulator-wire.pcap\`;" \
    "options \`--smoke\`, \`-DCOMPILE_TOGETHER=OFF\`, \`-DCMAKE_BUILD_TYPE=Release\`, \`FUZZ_MERGE=1\`;" \
    "commands \`scripts/test --tsan\`, \`taskset -c 0,1 scripts/test --asan ProductVask\`," \
    "\`scripts/run --pcap PATH\`, \`scripts/run --help\`, \`scripts/fuzz TransmitPacketFuzzer 600\`," \
    "\`DriverBenchmarks --data-path-case=NAME --batch=N\`, \`ctest -R DriverTests --no-such-ctest-option\`;" \
    "text only: \`DriverTests-3of8\`$dagger and \`Nothing::Here\`$dagger; no names: \`0x4010\`, \`Suite.*\`." \
    "names with their files: \`ProductVaskInterruptDispatcher::DispatchInterrupt\`" \
    "(\`Sources/ProductVask/ProductVaskInterruptDispatcher.cpp\`), \`DispatchInterrupt\` (\`ProductVaskInterruptDispatcher.h\`)," \
    "\`BrennHardwareInterruptControl::ReadCauses\` (inline in \`Sources/BrennHardware/BrennHardwareInterruptControl.h\`)," \
    "\`kstd::InterlockedULong\` (\`Sources/StandardLibrary/InterlockedULong.h\`), \`DriverBenchmarks\` (\`Tools/Benchmarks\`)," \
    "\`SOURCE_FILE_NUMBER\` (\`Sources/ObjectTree\`); a file the name works on: \`EnsureToolsTests\` (\`scripts/ensure-tools\` over stubs)." \
    '```' "\`NoSuchNameInAFence\`" '```'
run "$check" --root "$root" "$scratch/doc.md"
if [ "$status" -ne 0 ]; then
    report "a document of names the tree holds: exit status $status"
else
    echo "ok: a document of names the tree holds passes"
fi

# One name the tree does not hold per line of one document: the check fails
# (exit status 1) and names each with its line, and nothing else. (Each wrong
# name is written in two pieces here, so that this file does not hold it
# whole for the check to find.)
cases=(
    "\`Sources/NetAdapter/NetAdapterTxQueu.cpp\`: no such file|in \`Sources/NetAdapter/NetAdapterTxQueu.cpp\`"
    "\`NetAdapterTxQueu.h\`: no such file|\`NetAdapterTxQueu.h\`"
    "\`NetAdapterTx""Qeue\`: no such name|the class \`NetAdapterTx""Qeue\`"
    "\`NetAdapterTxQueue::EvtAdv""anse\`: no such name|\`NetAdapterTxQueue::EvtAdv""anse\`"
    "\`kstd::BatchedCou""ntr\`: no such name|\`kstd::BatchedCou""ntr\`"
    "scripts/test does not take --tsam|\`scripts/test --tsam\`"
    "scripts/run does not take --pcapp|\`scripts/run --pcapp PATH\`"
    "scripts/fuzz does not take --smok|\`scripts/fuzz --smok\`"
    "DriverBenchmarks does not take --batchs|\`DriverBenchmarks --batchs=N\`"
    "no scripts/tset in the tree|\`scripts/tset --asan\`"
    "no name TransmitPacket""Fuzzr|\`scripts/fuzz TransmitPacket""Fuzzr 600\`"
    "-DCOMPILE_TOG""ETHR is set nowhere|\`cmake -S . -B build/x -DCOMPILE_TOG""ETHR=OFF\`"
    "--no-such""-option-anywhere is taken nowhere|\`--no-such""-option-anywhere\`"
    "NO_SUCH""_VARIABLE is read nowhere|\`NO_SUCH""_VARIABLE=1\`"
    "does not end on its line|a span \`that goes on"
    # Names the tree holds, written with a file that does not declare them.
    "ProductVaskInterruptDispatcher::DispatchInterrupt is declared or defined nowhere in Sources/OsAbstractions/OsInterrupt.cpp|the DPC's \`ProductVaskInterruptDispatcher::DispatchInterrupt\` (\`Sources/OsAbstractions/OsInterrupt.cpp\`)"
    "MakeMemberCallback is declared or defined nowhere in Sources/ProductVask/ProductVaskInterruptDispatcher.cpp|a call: \`MakeMemberCallback\` (\`Sources/ProductVask/ProductVaskInterruptDispatcher.cpp\`)"
    "NetAdapterRxQueue::EvtAdvance is declared or defined nowhere in NetAdapterTxQueue.cpp|\`NetAdapterRxQueue::EvtAdvance\` (in \`NetAdapterTxQueue.cpp\`), another class's"
    "DriverBenchmarks is declared or defined nowhere in Tools/Simulator|\`DriverBenchmarks\` (\`Tools/Simulator\`)"
)
lines=("A first line, of no name.")
for entry in "${cases[@]}"; do
    lines+=("${entry#*|}")
done
document "${lines[@]}"
run "$check" --root "$root" "$scratch/doc.md"
if [ "$status" -ne 1 ]; then
    report "a document of names the tree does not hold: exit status $status, not 1"
fi
line=1
for entry in "${cases[@]}"; do
    line=$((line + 1))
    text="${entry%%|*}"
    if ! grep -F -- "doc.md:$line: " "$scratch/err" | grep -qF -- "$text"; then
        report "${entry#*|}: no error at line $line that says '$text'"
    else
        echo "ok: ${entry#*|} fails"
    fi
done
if [ "$(grep -c '^.*doc\.md:[0-9]*: ' "$scratch/err")" -ne "${#cases[@]}" ]; then
    report "more errors than wrong names"
fi

# A name that ends its line, its file at the start of the next: the error is
# told at the name's line.
document "The DPC calls \`ProductVaskInterruptDispatcher::DispatchInterrupt\`" \
    "(\`Sources/OsAbstractions/OsInterrupt.cpp\`), which calls the callbacks."
run "$check" --root "$root" "$scratch/doc.md"
if [ "$status" -ne 1 ] || ! grep -qF "doc.md:1: \`ProductVaskInterruptDispatcher::DispatchInterrupt\` (\`Sources/OsAbstractions/OsInterrupt.cpp\`): " "$scratch/err"; then
    report "a name and a wrong file on the next line: exit status $status, or no error at the name's line"
else
    echo "ok: a name and a wrong file on the next line fails"
fi

# The command line.
refused() {
    local text="$1"
    shift
    run "$check" "$@"
    if [ "$status" -ne 2 ]; then
        report "check-docs $*: exit status $status, not 2"
    elif ! tail -n 1 "$scratch/err" | grep -qF -- "$text"; then
        report "check-docs $*: the last line is no error that says '$text'"
    else
        echo "ok: check-docs $* is refused"
    fi
}
refused "unknown option --bogus" --bogus
refused "--root needs a folder" --root
refused "no folder $scratch/none" --root "$scratch/none"
refused "cannot read $scratch/none.md" --root "$root" "$scratch/none.md"
run "$check" --help
if [ "$status" -ne 0 ] || ! grep -q "usage: scripts/check-docs" "$scratch/out" || ! grep -q "dagger" "$scratch/out"; then
    report "check-docs --help: exit status $status, or no usage and no word of the dagger"
else
    echo "ok: check-docs --help prints its rules"
fi

exit "$failed"
