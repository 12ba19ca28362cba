#pragma once
// How the adapter reads its own keywords from the class extension's view of
// the registry. Numbers may be stored as REG_DWORD or as decimal text (the
// advanced properties write standardized keywords as text). PASSIVE_LEVEL.
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace net_adapter {

class RegistryAccessorInterface {
public:
    virtual ~RegistryAccessorInterface() = default;

    // The keyword's number: STATUS_OBJECT_NAME_NOT_FOUND when absent,
    // STATUS_OBJECT_TYPE_MISMATCH when it holds no number, STATUS_INVALID_DEVICE_STATE
    // when the accessor is not open; `value` is set only on success.
    _Must_inspect_result_ virtual NTSTATUS ReadUInt32(const kstd::WString& keyword, ULONG& value) = 0;
    // The same, any non-zero number meaning true.
    _Must_inspect_result_ virtual NTSTATUS ReadBool(const kstd::WString& keyword, bool& value) = 0;
    // The keyword's number when it is within [minimum, maximum]; otherwise the
    // default: silently when the keyword is absent, with an error trace when
    // it holds no number or one out of range.
    virtual ULONG ReadUInt32OrDefault(const kstd::WString& keyword, ULONG defaultValue, ULONG minimum,
                                      ULONG maximum) = 0;
    // The same for a keyword of 0 or 1.
    virtual bool ReadBoolOrDefault(const kstd::WString& keyword, bool defaultValue) = 0;
    // Ends the reading; later reads find the accessor not open. Harmless twice.
    virtual void Close() = 0;

protected:
    RegistryAccessorInterface() = default;
    RegistryAccessorInterface(const RegistryAccessorInterface&) = delete;
    RegistryAccessorInterface& operator=(const RegistryAccessorInterface&) = delete;
};

}  // namespace net_adapter
