#define SOURCE_FILE_NUMBER 215

#include "Framework/RegistryConfigurationInitializer.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/WString.h"

namespace framework {

namespace {

// Longest string value taken from the registry, in characters.
constexpr USHORT sc_maxStringCharacters = 128;

kstd::WString KeywordText(const UNICODE_STRING& keyword)
{
    return kstd::WString(keyword.Buffer, keyword.Length / sizeof(WCHAR));
}

// The registry's value of a DWORD keyword: true only when the key has it as a number.
bool QueryNumber(RegistryConfigurationInitializer* self, WDFKEY key, const UNICODE_STRING& keyword,
                 const kstd::WString& name, ULONG& value)
{
    if (key == nullptr) {
        return false;
    }
    const NTSTATUS status = WdfRegistryQueryULong(key, &keyword, &value);
    if (status == STATUS_SUCCESS) {
        return true;
    }
    if (status != STATUS_OBJECT_NAME_NOT_FOUND) {
        WPP_TRACE(TraceLogOf(self), TRACE_LEVEL_ERROR, TraceFlagFramework,
                  u"%s %s: %s cannot be read (%X); the default is used", TraceInstanceName(self), TraceName(self),
                  TraceText(name), status);
    }
    return false;
}

}  // namespace

RegistryConfigurationInitializer::RegistryConfigurationInitializer(const NamedObject* parent)
    : NamedObject(kstd::WString(u"Registry Configuration Initializer"), parent)
{
}

RegistryConfigurationInitializer::~RegistryConfigurationInitializer() { m_registryTables.Reset(); }

NTSTATUS RegistryConfigurationInitializer::Bind(kstd::SharedPointer<hardware_abstraction::RegistryTables> registryTables)
{
    if (!registryTables) {
        REPORT_NULL_POINTER(this, TraceFlagFramework, registryTables);
        return STATUS_INVALID_PARAMETER;
    }
    m_registryTables = kstd::move(registryTables);
    return STATUS_SUCCESS;
}

NTSTATUS RegistryConfigurationInitializer::ReadConfiguration(WDFDEVICE device)
{
    SCOPED_TRACER(this, TraceFlagFramework, u"framework::RegistryConfigurationInitializer::ReadConfiguration");
    if (!m_registryTables) {
        REPORT_NULL_POINTER(this, TraceFlagFramework, m_registryTables);
        return STATUS_INVALID_DEVICE_STATE;
    }
    AttributesStore* store = GetConfigurationStore().Get();
    if (store == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagFramework, store);
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagFramework, status, m_registryTables->GetStatus())) {
        return status;
    }

    WDFKEY key = nullptr;
    status = WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, KEY_READ, nullptr, &key);
    if (status != STATUS_SUCCESS && status != STATUS_OBJECT_NAME_NOT_FOUND) {
        // A key that is there but cannot be opened holds settings the defaults would silently replace.
        REPORT_FAILED_CALL(this, TraceFlagFramework, status,
                           WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, KEY_READ, nullptr, &key));
        return status;
    }
    if (status != STATUS_SUCCESS) {
        // The defaults make a working device.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagFramework,
                  u"%s %s: the device's registry key cannot be opened (%X); every keyword takes its default",
                  TraceInstanceName(this), TraceName(this), status);
        key = nullptr;
    }
    status = ReadIntegers(*store, key);
    if (status == STATUS_SUCCESS) {
        status = ReadBooleans(*store, key);
    }
    if (status == STATUS_SUCCESS) {
        status = ReadStrings(*store, key);
    }
    if (key != nullptr) {
        WdfRegistryClose(key);
    }
    return status;
}

NTSTATUS RegistryConfigurationInitializer::ReadIntegers(AttributesStore& store, WDFKEY key)
{
    const kstd::Vector<hardware_abstraction::RegistryIntegerEntry>& entries = m_registryTables->GetIntegerEntries();
    for (ULONG64 i = 0; i < entries.GetSize(); ++i) {
        const hardware_abstraction::RegistryIntegerEntry& entry = entries[i];
        const kstd::WString name = KeywordText(entry.keyword);
        if (name.GetLength() == 0) {
            REPORT_NULL_POINTER(this, TraceFlagFramework, name);
            return STATUS_NO_MEMORY;
        }
        ULONG value = entry.defaultValue;
        ULONG read = 0;
        if (QueryNumber(this, key, entry.keyword, name, read)) {
            if (read >= entry.minimum && read <= entry.maximum) {
                value = read;
            } else {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework,
                          u"%s %s: %s = %u is outside %u to %u; the default %u is used", TraceInstanceName(this),
                          TraceName(this), TraceText(name), read, entry.minimum, entry.maximum, entry.defaultValue);
            }
        }
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagFramework, status,
                        store.AddOrUpdateUInt32Attribute(name, value, AccessMode::RO, GetUid()))) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS RegistryConfigurationInitializer::ReadBooleans(AttributesStore& store, WDFKEY key)
{
    const kstd::Vector<hardware_abstraction::RegistryBooleanEntry>& entries = m_registryTables->GetBooleanEntries();
    for (ULONG64 i = 0; i < entries.GetSize(); ++i) {
        const hardware_abstraction::RegistryBooleanEntry& entry = entries[i];
        const kstd::WString name = KeywordText(entry.keyword);
        if (name.GetLength() == 0) {
            REPORT_NULL_POINTER(this, TraceFlagFramework, name);
            return STATUS_NO_MEMORY;
        }
        bool value = entry.defaultValue != 0;
        ULONG read = 0;
        if (QueryNumber(this, key, entry.keyword, name, read)) {
            if (read <= 1) {
                value = read != 0;
            } else {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework,
                          u"%s %s: %s = %u is not 0 or 1; the default %u is used", TraceInstanceName(this),
                          TraceName(this), TraceText(name), read, entry.defaultValue);
            }
        }
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagFramework, status,
                        store.AddOrUpdateBoolAttribute(name, value, AccessMode::RO, GetUid()))) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS RegistryConfigurationInitializer::ReadStrings(AttributesStore& store, WDFKEY key)
{
    const kstd::Vector<hardware_abstraction::RegistryStringEntry>& entries = m_registryTables->GetStringEntries();
    for (ULONG64 i = 0; i < entries.GetSize(); ++i) {
        const hardware_abstraction::RegistryStringEntry& entry = entries[i];
        const kstd::WString name = KeywordText(entry.keyword);
        if (name.GetLength() == 0) {
            REPORT_NULL_POINTER(this, TraceFlagFramework, name);
            return STATUS_NO_MEMORY;
        }
        WCHAR buffer[sc_maxStringCharacters];
        UNICODE_STRING read{0, static_cast<USHORT>(sizeof(buffer)), buffer};
        kstd::WString value;
        NTSTATUS status = key != nullptr ? WdfRegistryQueryUnicodeString(key, &entry.keyword, nullptr, &read)
                                         : STATUS_OBJECT_NAME_NOT_FOUND;
        bool copied;
        if (status == STATUS_SUCCESS && read.Length != 0) {
            value = kstd::WString(buffer, read.Length / sizeof(WCHAR));
            copied = value.GetBuffer() != nullptr;
        } else {
            if (status != STATUS_SUCCESS && status != STATUS_OBJECT_NAME_NOT_FOUND) {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework,
                          u"%s %s: %s cannot be read (%X); the default is used", TraceInstanceName(this),
                          TraceName(this), TraceText(name), status);
            }
            value = entry.defaultValue;
            copied = value.GetLength() == entry.defaultValue.GetLength();
        }
        if (!copied) {
            // An empty text in place of the setting would pass for one the user chose.
            REPORT_NULL_POINTER(this, TraceFlagFramework, value);
            return STATUS_NO_MEMORY;
        }
        if (CALL_FAILED(this, TraceFlagFramework, status,
                        store.AddOrUpdateStringAttribute(name, value, AccessMode::RO, GetUid()))) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

}  // namespace framework
