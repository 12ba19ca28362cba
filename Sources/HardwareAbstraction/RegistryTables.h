#pragma once
// The registry keywords the driver understands: one list each of integer,
// boolean and string keywords with their defaults (and integer ranges). The
// constructor builds the standard lists; a product extends them by merging its
// own entries, each of which replaces the default (and range) of the standard
// entry with exactly the same keyword or is appended as a new keyword.
//
// The tables are built and merged while the device context is created and
// only read afterwards, so nothing here locks. A list that cannot be built or
// an addition that cannot be stored is traced and remembered: GetStatus then
// answers STATUS_NO_MEMORY, and the device's creation must fail on it rather
// than run with keywords missing.
#include "HardwareAbstraction/RegistryEntry.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/Vector.h"

namespace hardware_abstraction {

class RegistryTables {
public:
    // The standard lists.
    RegistryTables();
    // The standard lists, then the integer, boolean and string additions merged in that order.
    RegistryTables(const kstd::Vector<RegistryIntegerEntry>& integerAdditions,
                   const kstd::Vector<RegistryBooleanEntry>& booleanAdditions,
                   const kstd::Vector<RegistryStringEntry>& stringAdditions);
    virtual ~RegistryTables();

    // Valid for the object's life; they change only through the merges.
    virtual const kstd::Vector<RegistryIntegerEntry>& GetIntegerEntries() const;
    virtual const kstd::Vector<RegistryBooleanEntry>& GetBooleanEntries() const;
    virtual const kstd::Vector<RegistryStringEntry>& GetStringEntries() const;

    // For each addition in order: the first entry with the same keyword takes
    // the addition's values in place, else a copy is appended.
    virtual void MergeIntegerEntries(const kstd::Vector<RegistryIntegerEntry>& additions);
    virtual void MergeBooleanEntries(const kstd::Vector<RegistryBooleanEntry>& additions);
    virtual void MergeStringEntries(const kstd::Vector<RegistryStringEntry>& additions);

    // STATUS_SUCCESS while every standard entry and every addition is held;
    // STATUS_NO_MEMORY once one of them could not be.
    _Must_inspect_result_ NTSTATUS GetStatus() const { return m_status; }

    RegistryTables(const RegistryTables&) = delete;
    RegistryTables& operator=(const RegistryTables&) = delete;

protected:
    // For a derived table whose additions could not all be built.
    void RecordAllocationFailure();

private:
    void BuildStandardLists();

    kstd::ClassSignature<0x43> m_classSignature;
    kstd::Vector<RegistryIntegerEntry> m_integerEntries;
    kstd::Vector<RegistryBooleanEntry> m_booleanEntries;
    kstd::Vector<RegistryStringEntry> m_stringEntries;
    NTSTATUS m_status = STATUS_SUCCESS;
};

}  // namespace hardware_abstraction
