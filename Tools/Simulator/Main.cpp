// DriverSimulator: runs the scenario and exits with its status.
#include <cstdio>

#include "SimulatorMain.h"

int main(int argc, char* argv[]) { return simulator::SimulatorMain(argc, argv, stdout, stderr); }
