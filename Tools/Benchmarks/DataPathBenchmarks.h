#pragma once
// The transmit and receive data paths, per packet at batches of 64, each
// beside its floor (DataPathBench.h says what either does), and the interrupt
// path per interrupt beside its floor (InterruptBench.h).

namespace benchmarks {

// Before and after the benchmarks run; false when the set-up failed (printed).
// `batch` is the packets per advance of the case runs.
bool SetUpDataPath(unsigned batch);
void TearDownDataPath();

// The run the callgrind script counts: `batches` batches of one case
// (a name DataPathCaseName gives), `batches` receive advances with nothing to
// do ("rxempty"), or `batches` interrupts ("irq", then a few
// more on a window that counts the register accesses), no timing, no floor.
// Prints the packets or interrupts it passed; the exit status (1 when the
// case did not go as meant, 2 for an unknown case).
int RunDataPathCase(const char* name, unsigned batches);

// The names of the cases RunDataPathCase runs, from 0 on; null past the last.
const char* DataPathCaseName(unsigned index);
bool IsDataPathCase(const char* name);

// Every case for a few batches, at batches of 1, 64 and 256 packets, each on
// a set-up of its own: what the tests run so that a broken set-up shows. The
// exit status.
int RunSmoke();

}  // namespace benchmarks
