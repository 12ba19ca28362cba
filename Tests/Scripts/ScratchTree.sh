# Sourced by the scripts' checks (ScriptArgumentTest.sh, BuildFolderTest.sh):
# a copy of the tree's scripts in $tree, a scratch folder, with what they read
# of the tree (the test folders' CMakeLists.txt, the fuzz targets' names), so
# that their build folders, and those folders' locks, are the copy's: never
# this tree's, whose build folder the scripts/test that runs the check holds.
# cmake is a stub first on the PATH that writes down how it was called
# (CMAKE_CALLS) and does nothing else, so nothing here configures or builds
# anything. What a build does is STUB_BUILD's:
#   stop     it fails with status 97 (the build was reached), the default;
#   pass     it passes;
#   endless  it runs until interrupted, then fails as the build tool does.
# ctest is left as it is unless a check puts a stub of its own first.
#
# Sets root (the tree), scratch (removed at exit) and tree.
root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
mkdir -p "$tree/Tools/Benchmarks" "$scratch/bin"
cp -R "$root/scripts" "$tree/"
cp "$root/Tools/Benchmarks/callgrind-instructions-per-packet" "$tree/Tools/Benchmarks/"
(cd "$root" && cp --parents Tests/*/CMakeLists.txt Tests/*/*/CMakeLists.txt "$tree/")
for source in "$root"/Tests/Fuzz/*.cpp; do
    : >"$tree/Tests/Fuzz/$(basename "$source")"
done
cat >"$scratch/bin/cmake" <<'END'
#!/usr/bin/env bash
echo "$*" >>"$CMAKE_CALLS"
case " $* " in *" --build "*) ;; *) exit 0 ;; esac
case "${STUB_BUILD:-stop}" in
pass) exit 0 ;;
endless)
    trap 'echo "ninja: build stopped: interrupted by user."; exit 1' INT
    while :; do sleep 0.1; done
    ;;
esac
exit 97
END
chmod +x "$scratch/bin/cmake"
export PATH="$scratch/bin:$PATH"
export CMAKE_CALLS="$scratch/calls"
unset FUZZ_BUILD STUB_BUILD
