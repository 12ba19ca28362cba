#pragma once
// One registry keyword the driver understands, with its type and default (and,
// for integers, its inclusive range). Keywords are constant texts that the
// entries point at and never free; a string entry owns its default text.
#include <cstddef>

#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

// A counted keyword over a constant literal: the length leaves the terminator
// out, the maximum length counts it.
template <size_t N>
constexpr UNICODE_STRING RegistryKeyword(const WCHAR (&text)[N])
{
    return UNICODE_STRING{USHORT((N - 1) * sizeof(WCHAR)), USHORT(N * sizeof(WCHAR)), const_cast<PWSTR>(text)};
}

struct RegistryIntegerEntry {
    UNICODE_STRING keyword;
    UINT32 defaultValue;
    UINT32 minimum;
    UINT32 maximum;
};

struct RegistryBooleanEntry {
    UNICODE_STRING keyword;
    // 0 or 1.
    UINT8 defaultValue;
};

struct RegistryStringEntry {
    UNICODE_STRING keyword;
    kstd::WString defaultValue;
};

}  // namespace hardware_abstraction
