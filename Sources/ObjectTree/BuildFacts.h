#pragma once
// The facts of the build that made the driver. They live in one source file
// that the build writes (WriteBuildFacts.cmake) and that is compiled again only
// when the source revision or the configuration changed, so a new commit costs
// one compilation and a build without one costs none.
#include "Platform/Ntddk.h"

struct BuildFacts {
    // When that file was compiled, as the compiler writes it: "hh:mm:ss", and
    // "Mmm dd yyyy" with the day padded by a space ("Mar  5 2025").
    WCHAR compileTime[9];
    WCHAR compileDate[12];
    // The commit's first twelve hexadecimal digits, or "unknown" outside a work tree.
    WCHAR sourceRevision[13];
    // The build type ("Debug", "Release", ...), or "unknown".
    WCHAR configuration[16];
};

extern const BuildFacts g_buildFacts;
