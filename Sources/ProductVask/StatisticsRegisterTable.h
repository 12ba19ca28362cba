#pragma once
// A row of a statistics register table, and the adding of one counter per
// row to a group, which the transmit and receive groups share.
#include "HardwareAbstraction/HardwareCounterGroup.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace product_vask {

struct StatisticsRegister {
    ULONG offset;
    const WCHAR* name;
    ULONG nameLength;
};

template <SIZE_T N>
constexpr StatisticsRegister StatisticsRow(ULONG offset, const WCHAR (&name)[N])
{
    return StatisticsRegister{offset, name, static_cast<ULONG>(N - 1)};
}

// In table order; a row whose counter cannot be made is only missing.
template <SIZE_T N>
void AddStatisticsCounters(HardwareCounterGroup& group, const StatisticsRegister (&table)[N])
{
    for (const StatisticsRegister& row : table) {
        (void)group.AddCounter(kstd::WString(row.name, row.nameLength), row.offset);
    }
}

}  // namespace product_vask
