// The adapter's configuration, read from the software key of the registry store.
#include <cstring>

#include "Platform/Internal/NetAdapter.h"
#include "Platform/Internal/Registry.h"
#include "Platform/NetConfiguration.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Verifier.h"
#include "Platform/WdfRegistry.h"

namespace {

using namespace platform::wdf;

class ConfigurationBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::NetConfiguration;
    static constexpr const char* kKindName = "net configuration";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
};

// Fails through the verifier unless the current IRQL is PASSIVE_LEVEL; open, close and query each
// call it before doing anything else.
void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u: it runs at PASSIVE_LEVEL", caller, KeGetCurrentIrql());
    }
}

// Get is called only for its checks on the handle, under the object lock. The body is not used
// afterwards, because the query reads the device's software key and not any state of the
// configuration object.
void CheckConfiguration(NETCONFIGURATION configuration, const char* caller)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Get<ConfigurationBody>(configuration, caller);
}

// The number a registry text holds, up to its first zero character.
bool ParseText(const std::vector<uint8_t>& bytes, unsigned radix, ULONG* value)
{
    ULONG64 number = 0;
    size_t digits = 0;
    // Steps through whole UTF-16 units, so an odd trailing byte is ignored. A text with no
    // terminating zero simply ends with the data.
    for (size_t offset = 0; offset + sizeof(char16_t) <= bytes.size(); offset += sizeof(char16_t)) {
        char16_t c;
        std::memcpy(&c, bytes.data() + offset, sizeof(c));
        if (c == 0) {
            break;
        }
        unsigned digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (radix == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (radix == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            // Any other character fails the whole text, including a sign, a space or a "0x"
            // prefix. With radix 16, "0x1A" stops at 'x', while "1A" gives 1 * 16 + 10 = 26.
            return false;
        }
        number = number * radix + digit;
        // The 64-bit sum cannot wrap before this test, because it held at most 0xFFFFFFFF one step
        // earlier. Decimal "4294967296" fails here on its last digit.
        if (number > 0xFFFFFFFFull) {
            return false;
        }
        ++digits;
    }
    // An empty text, or one whose first unit is zero, holds no digits and fails.
    if (digits == 0) {
        return false;
    }
    *value = static_cast<ULONG>(number);
    return true;
}

}  // namespace

NTSTATUS NetAdapterOpenConfiguration(NETADAPTER Adapter, PWDF_OBJECT_ATTRIBUTES ConfigurationAttributes,
                                     NETCONFIGURATION* Configuration)
{
    CheckPassive("NetAdapterOpenConfiguration");
    if (Configuration == nullptr) {
        platform::verifier::Fail("NetAdapterOpenConfiguration: no place for the new handle");
    }
    *Configuration = nullptr;
    {
        // The adapter is looked up only to check its handle, and the lock is released before
        // CreateObject runs.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Get<platform::netadapter::AdapterBody>(Adapter, "NetAdapterOpenConfiguration");
    }
    // Only attributes whose Size matches are inspected. A ParentObject there fails, because
    // defaultParent below makes the adapter the parent.
    if (ConfigurationAttributes != nullptr && ConfigurationAttributes->Size == sizeof(WDF_OBJECT_ATTRIBUTES) &&
        ConfigurationAttributes->ParentObject != nullptr) {
        platform::verifier::Fail("NetAdapterOpenConfiguration: the configuration's parent is its adapter");
    }
    CreateOptions options;
    options.defaultParent = Adapter;
    WDFOBJECT handle = nullptr;
    const NTSTATUS status = CreateObject(std::make_unique<ConfigurationBody>(), ConfigurationAttributes,
                                         "NetAdapterOpenConfiguration", options, &handle);
    *Configuration = static_cast<NETCONFIGURATION>(handle);
    return status;
}

void NetConfigurationClose(NETCONFIGURATION Configuration)
{
    CheckPassive("NetConfigurationClose");
    CheckConfiguration(Configuration, "NetConfigurationClose");
    DeleteObject(Configuration);
}

NTSTATUS NetConfigurationQueryUlong(NETCONFIGURATION Configuration, NET_CONFIGURATION_QUERY_ULONG_FLAGS Flags,
                                    PCUNICODE_STRING ValueName, PULONG Value)
{
    CheckPassive("NetConfigurationQueryUlong");
    CheckConfiguration(Configuration, "NetConfigurationQueryUlong");
    if (Value == nullptr) {
        platform::verifier::Fail("NetConfigurationQueryUlong: no place for the value");
    }
    ULONG type = REG_NONE;
    std::vector<uint8_t> bytes;
    // Every configuration reads the same driver software key, so the handle passed in only selects
    // which checks run. A missing value gives STATUS_OBJECT_NAME_NOT_FOUND.
    if (!platform::registry::ReadValue(PLUGPLAY_REGKEY_DRIVER, ValueName, "NetConfigurationQueryUlong", &type,
                                       &bytes)) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // A REG_DWORD is accepted only when it is exactly four bytes long. One of any other size falls
    // through and, not being REG_SZ, ends as STATUS_OBJECT_TYPE_MISMATCH.
    if (type == REG_DWORD && bytes.size() == sizeof(ULONG)) {
        std::memcpy(Value, bytes.data(), sizeof(ULONG));
        return STATUS_SUCCESS;
    }
    // Without the hex flag, "ff" is a mismatch. With the flag, "ff" gives 255 and "10" gives 16,
    // not 10.
    const unsigned radix = (Flags & NET_CONFIGURATION_QUERY_ULONG_MAY_BE_STORED_AS_HEX_STRING) != 0 ? 16 : 10;
    if (type == REG_SZ && ParseText(bytes, radix, Value)) {
        return STATUS_SUCCESS;
    }
    return STATUS_OBJECT_TYPE_MISMATCH;
}
