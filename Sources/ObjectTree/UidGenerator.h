#pragma once
// The tree-wide source of 64-bit UIDs: one per object tree, shared by every
// node and by the dumper's sessions. The first number handed out is 1, and no
// two callers ever get the same one, on any processor.
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong64.h"

class UidGenerator {
public:
    UidGenerator() = default;
    virtual ~UidGenerator() = default;

    UidGenerator(const UidGenerator&) = delete;
    UidGenerator& operator=(const UidGenerator&) = delete;

    virtual ULONG64 Next();

private:
    kstd::ClassSignature<0x15> m_classSignature;
    kstd::InterlockedULong64 m_counter;
};
