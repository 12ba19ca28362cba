#pragma once
// A pointer that its owner replaces while other processors read it without a
// lock (the strategy a filter request is applied with, the trace log a
// library call writes to): each replacement one interlocked exchange, which
// hands back what it replaced exactly once, and each read one untorn access.
#include "Platform/Ntddk.h"

namespace kstd {

template <typename T>
class InterlockedPointer {
public:
    constexpr InterlockedPointer(T* value = nullptr) : m_value(value) {}
    InterlockedPointer(const InterlockedPointer&) = delete;
    InterlockedPointer& operator=(const InterlockedPointer&) = delete;

    // A read with a full fence, as an interlocked operation on the word makes
    // it: what the pointer's writer stored before it is seen as well.
    T* LoadFenced() const { return static_cast<T*>(InterlockedCompareExchangePointer(&m_value, nullptr, nullptr)); }

    // A read that later reads do not pass, paired with StoreRelease: what the
    // writer stored before the pointer is seen through it.
    T* LoadAcquire() const { return static_cast<T*>(ReadPointerAcquire(&m_value)); }

    // The pointer it held.
    T* Exchange(T* value) { return static_cast<T*>(InterlockedExchangePointer(&m_value, value)); }
    // A write that earlier writes do not pass.
    void StoreRelease(T* value) { WritePointerRelease(&m_value, value); }

private:
    // Mutable for LoadFenced, whose compare-exchange never changes the value.
    mutable PVOID volatile m_value;
};

}  // namespace kstd
