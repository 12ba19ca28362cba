#pragma once
// The transmit and receive data paths, per packet at batches of 64, each
// beside its floor (DataPathBench.h says what either does).

namespace benchmarks {

// Before and after the benchmarks run; false when the set-up failed (printed).
bool SetUpDataPath();
void TearDownDataPath();

// The run the callgrind script counts: `batches` batches of one case
// ("tx64", "tx1514", "txlso", "rx64", "rx1514"), no timing, no floor.
// Prints the packets it passed; the exit status (2 for an unknown case).
int RunDataPathCase(const char* name, unsigned batches);

}  // namespace benchmarks
