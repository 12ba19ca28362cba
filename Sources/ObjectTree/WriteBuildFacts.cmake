# Run at every build (cmake -P): writes the source file of the build facts
# that the driver's build-information record shows (ObjectTree/BuildFacts.h).
# The file is written only when its text changes, that is for a new revision
# or configuration; otherwise it keeps its time stamp and nothing is compiled
# again. The compile date and time are the compiler's own, taken when the file
# is compiled.
#
#   cmake -DOUTPUT=<file> -DSOURCE_DIR=<work tree> -DCONFIGURATION=<build type> -P WriteBuildFacts.cmake
execute_process(COMMAND git rev-parse HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(result EQUAL 0 AND revision MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
    string(SUBSTRING "${revision}" 0 12 revision)
else()
    set(revision "unknown")
endif()
# The record holds at most 15 characters of it.
if(NOT CONFIGURATION MATCHES "^[A-Za-z0-9]+$" OR CONFIGURATION MATCHES "................")
    set(CONFIGURATION "unknown")
endif()

set(text "// Written at build time by WriteBuildFacts.cmake.
#include \"ObjectTree/BuildFacts.h\"

const BuildFacts g_buildFacts = {u\"\" __TIME__, u\"\" __DATE__, u\"${revision}\", u\"${CONFIGURATION}\"};
")
set(existing "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" existing)
endif()
if(NOT existing STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
