#pragma once
// The class signature: the word that each class of the driver that has one
// stores as the first field of its own part of an object, right after the
// interface pointers the class introduces. An object so carries one word per
// such class of its hierarchy, in construction order, and a look at its memory
// tells which classes it is made of. The driver never reads it.
#include "Platform/Ntddk.h"

namespace kstd {

template <UCHAR ClassNumber>
class ClassSignature {
public:
    // User-provided, so that a member of this type counts as used although
    // nothing reads it.
    constexpr ClassSignature() : m_word(sc_signatureBase | ClassNumber) {}

    constexpr ULONG64 GetWord() const { return m_word; }

private:
    static constexpr ULONG64 sc_signatureBase = 0xA5A5A5A5A5000000ULL;

    ULONG64 m_word;
};

static_assert(sizeof(ClassSignature<0>) == sizeof(ULONG64), "the signature is one 64-bit word");

}  // namespace kstd
