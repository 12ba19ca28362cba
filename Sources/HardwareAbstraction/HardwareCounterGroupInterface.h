#pragma once
// What the hardware queues see of a group of statistics counters: its dump
// and its reset.
#include "ObjectTree/DumpWriter.h"

class HardwareCounterGroupInterface {
public:
    virtual ~HardwareCounterGroupInterface() = default;
    // Each counter's line, "name = count since the last reset".
    virtual void Dump(DumpWriter& writer) = 0;
    virtual void ResetStatistics() = 0;

protected:
    HardwareCounterGroupInterface() = default;
    HardwareCounterGroupInterface(const HardwareCounterGroupInterface&) = delete;
    HardwareCounterGroupInterface& operator=(const HardwareCounterGroupInterface&) = delete;
};
