#pragma once
// A ULONG that its owner changes while other threads may read it without a
// lock (a ring position a dump shows while the data path moves it). Each read
// and write is one untorn access without a fence: on this platform as cheap
// as a plain one, and no longer a data race.
#include "Platform/Ntddk.h"

namespace kstd {

class RelaxedULong {
public:
    constexpr RelaxedULong(ULONG value = 0) : m_value(value) {}
    RelaxedULong(const RelaxedULong&) = delete;
    RelaxedULong& operator=(const RelaxedULong& other) { return *this = static_cast<ULONG>(other); }

    operator ULONG() const { return ReadULongNoFence(&m_value); }
    // For a call that takes any argument (a trace): the value.
    ULONG Value() const { return ReadULongNoFence(&m_value); }
    RelaxedULong& operator=(ULONG value)
    {
        WriteULongNoFence(&m_value, value);
        return *this;
    }

private:
    volatile ULONG m_value;
};

}  // namespace kstd
