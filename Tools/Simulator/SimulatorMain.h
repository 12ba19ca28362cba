#pragma once
// The simulator's program: the command line read, the run made, its status.
#include <cstdio>

namespace simulator {

// The run's text goes to `out`, what is wrong with the command line or a
// file to `err`. Returns the exit status (see Usage). Removes what it has
// not finished writing when interrupted.
int SimulatorMain(int argc, const char* const argv[], std::FILE* out, std::FILE* err);

}  // namespace simulator
