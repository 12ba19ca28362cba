// Turns each entry of the bound keyword tables into a read-only attribute of the configuration
// store, in three passes: integers, then flags, then strings. Each pass builds the keyword's name
// and queries the device's software key. It checks the value against the entry's range, against 0
// or 1, or for non-empty text, then stores either the read value or the default. The anonymous
// helpers do the numeric reads, taking a registry number or its decimal or hexadecimal text.
#define SOURCE_FILE_NUMBER SourceFileRegistryConfigurationInitializer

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
// Longest text a numeric keyword is read from: "4294967295" or "0xFFFFFFFF",
// with room for leading zeros.
constexpr USHORT sc_maxNumberCharacters = 32;

kstd::WString KeywordText(const UNICODE_STRING& keyword)
{
    // UNICODE_STRING lengths count bytes, so the length is halved to get characters: a 24-byte
    // keyword gives a 12-character name.
    return kstd::WString(keyword.Buffer, keyword.Length / sizeof(WCHAR));
}

// Decimal digits, or "0x" (or "0X") and hexadecimal digits, of a value that
// fits in 32 bits; nothing else, no sign, no blank.
bool ParseNumber(const WCHAR* text, ULONG64 count, ULONG& value)
{
    ULONG radix = 10;
    ULONG64 index = 0;
    // The prefix needs a digit after it. "0x" alone (count 2) stays decimal and fails on the 'x',
    // while "0x1F" gives 31.
    if (count > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        radix = 16;
        index = 2;
    }
    if (index == count) {
        return false;
    }
    ULONG64 result = 0;
    for (; index < count; ++index) {
        const WCHAR c = text[index];
        ULONG digit;
        if (c >= u'0' && c <= u'9') {
            digit = static_cast<ULONG>(c - u'0');
        } else if (radix == 16 && c >= u'a' && c <= u'f') {
            digit = static_cast<ULONG>(c - u'a') + 10;
        } else if (radix == 16 && c >= u'A' && c <= u'F') {
            digit = static_cast<ULONG>(c - u'A') + 10;
        } else {
            return false;
        }
        // result is at most 0xFFFFFFFF before each step and radix at most 16, so the 64-bit
        // product cannot wrap. The check stops at the first digit that crosses 32 bits:
        // "4294967296" is refused, "4294967295" gives 0xFFFFFFFF.
        result = result * radix + digit;
        if (result > 0xFFFFFFFF) {
            return false;
        }
    }
    value = static_cast<ULONG>(result);
    return true;
}

// A numeric keyword stored as text, the way the INF and the adapter's advanced
// properties store the standard keywords. Text that is no number gives
// STATUS_OBJECT_TYPE_MISMATCH, as the numeric query of it does.
NTSTATUS QueryNumberText(WDFKEY key, const UNICODE_STRING& keyword, ULONG& value)
{
    WCHAR buffer[sc_maxNumberCharacters];
    // A text that does not fit these 32 characters fails the query, and that status is returned as
    // it is.
    UNICODE_STRING text{0, static_cast<USHORT>(sizeof(buffer)), buffer};
    const NTSTATUS status = WdfRegistryQueryUnicodeString(key, &keyword, nullptr, &text);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    // Any character outside the digits, such as a sign or a blank, turns the whole value into a
    // type mismatch.
    return ParseNumber(buffer, text.Length / sizeof(WCHAR), value) ? STATUS_SUCCESS : STATUS_OBJECT_TYPE_MISMATCH;
}

// The registry's value of a numeric keyword, stored as a number or as its
// text: true only when the key has it in one of these forms.
bool QueryNumber(RegistryConfigurationInitializer* self, WDFKEY key, const UNICODE_STRING& keyword,
                 const kstd::WString& name, ULONG& value)
{
    // With no key opened, every keyword takes its default without a trace, just as a missing value
    // does.
    if (key == nullptr) {
        return false;
    }
    NTSTATUS status = WdfRegistryQueryULong(key, &keyword, &value);
    // The numeric query reports a value stored as text as a type mismatch, so the text is parsed
    // instead. Text that is no number keeps the mismatch status and is traced below.
    if (status == STATUS_OBJECT_TYPE_MISMATCH) {
        status = QueryNumberText(key, keyword, value);
    }
    if (status == STATUS_SUCCESS) {
        return true;
    }
    // A missing value is the normal case for an unset keyword and is not traced. Other failures
    // are traced, and the default is used either way.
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

RegistryConfigurationInitializer::~RegistryConfigurationInitializer() = default;

NTSTATUS RegistryConfigurationInitializer::Bind(kstd::SharedPointer<hardware_abstraction::RegistryTables> registryTables)
{
    // The tables are only kept here; ReadConfiguration checks their status before reading.
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_PARAMETER, registryTables);
    m_registryTables = kstd::move(registryTables);
    return STATUS_SUCCESS;
}

NTSTATUS RegistryConfigurationInitializer::ReadConfiguration(WDFDEVICE device)
{
    SCOPED_TRACER(this, TraceFlagFramework, u"framework::RegistryConfigurationInitializer::ReadConfiguration");
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_DEVICE_STATE, m_registryTables);
    AttributesStore* store = GetConfigurationStore().Get();
    if (store == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagFramework, store);
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status;
    // If the tables failed to build, the read ends here, before the key is opened and before any
    // attribute is added.
    RETURN_IF_CALL_FAILED(this, TraceFlagFramework, m_registryTables->GetStatus());

    WDFKEY key = nullptr;
    // PLUGPLAY_REGKEY_DRIVER is the device's software key, opened read-only.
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
        // A null key makes every read below fall back to its default and skips the close at the
        // end.
        key = nullptr;
    }
    // The passes run in this order and stop at the first failure; attributes already added stay in
    // the store. An opened key is closed on every path.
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
        // An empty name, from a failed copy or an empty keyword, stops the pass with
        // STATUS_NO_MEMORY.
        if (name.GetLength() == 0) {
            REPORT_NULL_POINTER(this, TraceFlagFramework, name);
            return STATUS_NO_MEMORY;
        }
        ULONG value = entry.defaultValue;
        ULONG read = 0;
        if (QueryNumber(this, key, entry.keyword, name, read)) {
            // Both bounds are inclusive. With minimum 1 and maximum 10, a stored 10 is kept, while
            // a stored 0 or 11 is traced and replaced by the default.
            if (read >= entry.minimum && read <= entry.maximum) {
                value = read;
            } else {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework,
                          u"%s %s: %s = %u is outside %u to %u; the default %u is used", TraceInstanceName(this),
                          TraceName(this), TraceText(name), read, entry.minimum, entry.maximum, entry.defaultValue);
            }
        }
        RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                              store.AddOrUpdateUInt32Attribute(name, value, AccessMode::RO, GetUid()));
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
            // Only 0 and 1 are taken. A stored 2 is traced and the default is used, rather than
            // being read as true.
            if (read <= 1) {
                value = read != 0;
            } else {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework,
                          u"%s %s: %s = %u is not 0 or 1; the default %u is used", TraceInstanceName(this),
                          TraceName(this), TraceText(name), read, entry.defaultValue);
            }
        }
        RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                              store.AddOrUpdateBoolAttribute(name, value, AccessMode::RO, GetUid()));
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
        // A value that does not fit this buffer fails the query; it is traced and the default is
        // used.
        WCHAR buffer[sc_maxStringCharacters];
        UNICODE_STRING read{0, static_cast<USHORT>(sizeof(buffer)), buffer};
        kstd::WString value;
        // Without a key the query is skipped and treated as a missing value, so the default is
        // used without a trace.
        NTSTATUS status = key != nullptr ? WdfRegistryQueryUnicodeString(key, &entry.keyword, nullptr, &read)
                                         : STATUS_OBJECT_NAME_NOT_FOUND;
        bool copied;
        // An empty stored text counts as unset and gives the default, with no trace.
        if (status == STATUS_SUCCESS && read.Length != 0) {
            value = kstd::WString(buffer, read.Length / sizeof(WCHAR));
            // A non-empty copy that has no buffer means the copy could not be made.
            copied = value.GetBuffer() != nullptr;
        } else {
            if (status != STATUS_SUCCESS && status != STATUS_OBJECT_NAME_NOT_FOUND) {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework,
                          u"%s %s: %s cannot be read (%X); the default is used", TraceInstanceName(this),
                          TraceName(this), TraceText(name), status);
            }
            value = entry.defaultValue;
            // The default's copy is checked by length, so an empty default always passes.
            copied = value.GetLength() == entry.defaultValue.GetLength();
        }
        if (!copied) {
            // An empty text in place of the setting would pass for one the user chose.
            REPORT_NULL_POINTER(this, TraceFlagFramework, value);
            return STATUS_NO_MEMORY;
        }
        RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                              store.AddOrUpdateStringAttribute(name, value, AccessMode::RO, GetUid()));
    }
    return STATUS_SUCCESS;
}

}  // namespace framework
