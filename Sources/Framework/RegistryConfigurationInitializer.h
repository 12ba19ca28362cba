#pragma once
// Holds the device's registry keyword tables and reads them into the tree's
// configuration store, where components find their settings by keyword.
//
// ReadConfiguration runs once while the device is added, at PASSIVE_LEVEL,
// before any component reads the store: every keyword of the tables becomes a
// read-only attribute, with the value of the device's software key when that
// value is valid and the keyword's default otherwise (an invalid value is
// traced at error level). A number or a flag is read from a number or from
// its text, decimal or "0x" and hexadecimal, the way the INF stores the
// standard keywords. A missing key or value gives the defaults; a key
// that cannot be opened for another reason, or a text that cannot be copied,
// fails the read.
#include "HardwareAbstraction/RegistryTables.h"
#include "ObjectTree/NamedObject.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

// "Registry Configuration Initializer", a named object of the tree (not a node).
class RegistryConfigurationInitializer final : public NamedObject {
public:
    explicit RegistryConfigurationInitializer(const NamedObject* parent);
    ~RegistryConfigurationInitializer() override;

    // Keeps the tables; empty ones are reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::RegistryTables> registryTables);
    // Without tables or a store: STATUS_INVALID_DEVICE_STATE. Tables that
    // could not hold every keyword give their status, and so does a key that
    // is there but cannot be opened; an attribute the store cannot take gives
    // the store's status, a keyword name or text that cannot be copied
    // STATUS_NO_MEMORY. All are reported.
    _Must_inspect_result_ NTSTATUS ReadConfiguration(WDFDEVICE device);

private:
    _Must_inspect_result_ NTSTATUS ReadIntegers(AttributesStore& store, WDFKEY key);
    _Must_inspect_result_ NTSTATUS ReadBooleans(AttributesStore& store, WDFKEY key);
    _Must_inspect_result_ NTSTATUS ReadStrings(AttributesStore& store, WDFKEY key);

    kstd::ClassSignature<0x42> m_classSignature;
    kstd::SharedPointer<hardware_abstraction::RegistryTables> m_registryTables;
};

}  // namespace framework
