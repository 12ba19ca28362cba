// The registry as the framework's key objects reach it: one in-memory store per
// key type, filled by tests through Platform/Testing/Registry.h.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/Registry.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Verifier.h"
#include "Platform/WdfRegistry.h"

namespace platform::registry {
namespace {

// One stored value, holding its type and its raw bytes. By default it is REG_NONE with no bytes.
struct Value {
    ULONG type = REG_NONE;
    std::vector<uint8_t> bytes;
};

// Names are kept with ASCII letters folded to lower case.
using Key = std::map<std::u16string, Value>;

// Holds one Key per key type, guarded by its own mutex, which is separate from the framework lock.
// nextOpenFailure is a one-shot answer for WdfDeviceOpenRegistryKey.
struct Store {
    std::mutex lock;
    std::map<ULONG, Key> keys;
    NTSTATUS nextOpenFailure = STATUS_SUCCESS;
};

Store& GetStore()
{
    static Store store;
    return store;
}

// Counts the KeyBody objects that are alive. It is atomic because those objects are built and
// destroyed without the store's lock.
std::atomic<size_t> g_openKeys{0};

// Folds only A to Z; every other character is kept as it is. Example: u"MaxSpeed" becomes
// u"maxspeed", while non-ASCII letters still compare exactly.
std::u16string Fold(const std::u16string& name)
{
    std::u16string folded(name);
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return folded;
}

bool IsKnownKeyType(ULONG keyType) { return keyType == PLUGPLAY_REGKEY_DEVICE || keyType == PLUGPLAY_REGKEY_DRIVER; }

// Used by the test-side setters. For an unknown type, WdfDeviceOpenRegistryKey returns
// STATUS_INVALID_PARAMETER instead of reporting to the verifier.
void CheckKeyType(ULONG keyType, const char* caller)
{
    if (!IsKnownKeyType(keyType)) {
        platform::verifier::Fail("%s: key type %u is neither the device's hardware nor its software key", caller,
                                 keyType);
    }
}

// A framework object for one open key. It records only which store its reads go to, and its
// constructor and destructor keep g_openKeys in step.
class KeyBody : public platform::wdf::ObjectBody {
public:
    static constexpr platform::wdf::ObjectKind kKind = platform::wdf::ObjectKind::RegistryKey;
    static constexpr const char* kKindName = "registry key";
    explicit KeyBody(ULONG type) : keyType(type) { ++g_openKeys; }
    ~KeyBody() override { --g_openKeys; }
    platform::wdf::ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }

    const ULONG keyType;
};

void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
}

// Length counts bytes, so the name has Length/2 characters; for example, Length 10 gives 5
// characters. Odd lengths and lengths above MaximumLength are reported, and an empty name with no
// buffer is accepted.
std::u16string NameOf(PCUNICODE_STRING name, const char* caller)
{
    if (name == nullptr || (name->Length != 0 && name->Buffer == nullptr) || name->Length % 2 != 0 ||
        name->Length > name->MaximumLength) {
        platform::verifier::Fail("%s: the value name is not a valid counted string", caller);
    }
    return std::u16string(name->Buffer, name->Buffer + name->Length / 2);
}

// The value of the key the handle names, copied out under the store's lock.
bool Lookup(WDFKEY key, PCUNICODE_STRING valueName, const char* caller, Value& value)
{
    // The key type is read under the framework lock, and that lock is released before the store's
    // lock is taken. A missing name returns false and leaves value untouched.
    ULONG keyType;
    {
        std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
        keyType = platform::wdf::Get<KeyBody>(key, caller).keyType;
    }
    const std::u16string name = Fold(NameOf(valueName, caller));
    Store& store = GetStore();
    std::lock_guard<std::mutex> guard(store.lock);
    // operator[] adds an empty map for a key type that has none yet, so an unknown type simply
    // finds nothing.
    const Key& values = store.keys[keyType];
    auto found = values.find(name);
    if (found == values.end()) {
        return false;
    }
    value = found->second;
    return true;
}

}  // namespace

// Reads by key type with no key handle. When the name is absent, *type and *bytes are left
// unchanged.
bool ReadValue(ULONG keyType, PCUNICODE_STRING name, const char* caller, ULONG* type, std::vector<uint8_t>* bytes)
{
    const std::u16string folded = Fold(NameOf(name, caller));
    Store& store = GetStore();
    std::lock_guard<std::mutex> guard(store.lock);
    const Key& values = store.keys[keyType];
    auto found = values.find(folded);
    if (found == values.end()) {
        return false;
    }
    *type = found->second.type;
    *bytes = found->second.bytes;
    return true;
}

// Replaces any value that has the same folded name, so u"Speed" and u"SPEED" are one value.
void SetValue(ULONG keyType, const std::u16string& name, ULONG type, const std::vector<uint8_t>& bytes)
{
    CheckKeyType(keyType, "platform::registry::SetValue");
    Store& store = GetStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.keys[keyType][Fold(name)] = Value{type, bytes};
}

// Stores the four bytes in host byte order. WdfRegistryQueryULong accepts only REG_DWORD values of
// exactly that size.
void SetULong(ULONG keyType, const std::u16string& name, ULONG value)
{
    std::vector<uint8_t> bytes(sizeof(ULONG));
    std::memcpy(bytes.data(), &value, sizeof(ULONG));
    SetValue(keyType, name, REG_DWORD, bytes);
}

void SetString(ULONG keyType, const std::u16string& name, const std::u16string& value)
{
    // Stored as the registry stores text: with its terminating zero.
    std::vector<uint8_t> bytes((value.size() + 1) * sizeof(char16_t), 0);
    // The last two bytes keep the zero the vector was filled with. For example, u"ab" is stored as
    // 6 bytes.
    std::memcpy(bytes.data(), value.data(), value.size() * sizeof(char16_t));
    SetValue(keyType, name, REG_SZ, bytes);
}

// Removing a name that is absent changes nothing.
void RemoveValue(ULONG keyType, const std::u16string& name)
{
    CheckKeyType(keyType, "platform::registry::RemoveValue");
    Store& store = GetStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.keys[keyType].erase(Fold(name));
}

// The next open that passes the access and key-type checks returns this status and creates no key.
void FailNextOpen(NTSTATUS status)
{
    Store& store = GetStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.nextOpenFailure = status;
}

size_t OpenKeyCount() { return g_openKeys.load(); }

// Clears the values and the armed failure. g_openKeys is left alone because it counts key objects
// that are still alive.
void Reset()
{
    Store& store = GetStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.keys.clear();
    store.nextOpenFailure = STATUS_SUCCESS;
}

}  // namespace platform::registry

using namespace platform::registry;

// Checks run in this order: IRQL, output pointer, device handle, access, key type, then the armed
// failure. *Key is set to null first, so every early return leaves it null.
NTSTATUS WdfDeviceOpenRegistryKey(WDFDEVICE Device, ULONG DeviceInstanceKeyType, ACCESS_MASK DesiredAccess,
                                  PWDF_OBJECT_ATTRIBUTES KeyAttributes, WDFKEY* Key)
{
    using namespace platform::wdf;
    CheckPassive("WdfDeviceOpenRegistryKey");
    if (Key == nullptr) {
        platform::verifier::Fail("WdfDeviceOpenRegistryKey: no place for the new handle");
    }
    *Key = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // Only checks that the handle is a device; the returned body is not used.
        Get<DeviceBody>(Device, "WdfDeviceOpenRegistryKey");
    }
    if (DesiredAccess == 0) {
        return STATUS_ACCESS_DENIED;
    }
    if (!IsKnownKeyType(DeviceInstanceKeyType)) {
        return STATUS_INVALID_PARAMETER;
    }
    {
        Store& store = GetStore();
        std::lock_guard<std::mutex> guard(store.lock);
        if (store.nextOpenFailure != STATUS_SUCCESS) {
            const NTSTATUS failure = store.nextOpenFailure;
            store.nextOpenFailure = STATUS_SUCCESS;
            return failure;
        }
    }
    // When the attributes name no other parent, the key becomes a child of the device.
    CreateOptions options;
    options.defaultParent = Device;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = CreateObject(std::make_unique<KeyBody>(DeviceInstanceKeyType), KeyAttributes,
                                   "WdfDeviceOpenRegistryKey", options, &handle);
    *Key = static_cast<WDFKEY>(handle);
    return status;
}

// Confirms under the lock that the handle is a key, then deletes it after the lock has been
// released.
void WdfRegistryClose(WDFKEY Key)
{
    using namespace platform::wdf;
    CheckPassive("WdfRegistryClose");
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Get<KeyBody>(Key, "WdfRegistryClose");
    }
    DeleteObject(Key);
}

// Both the type and the size must match. A REG_QWORD value, or a REG_DWORD value of 3 bytes, gives
// STATUS_OBJECT_TYPE_MISMATCH, and *Value is left untouched.
NTSTATUS WdfRegistryQueryULong(WDFKEY Key, PCUNICODE_STRING ValueName, PULONG Value)
{
    CheckPassive("WdfRegistryQueryULong");
    if (Value == nullptr) {
        platform::verifier::Fail("WdfRegistryQueryULong: no place for the value");
    }
    platform::registry::Value value;
    if (!Lookup(Key, ValueName, "WdfRegistryQueryULong", value)) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    if (value.type != REG_DWORD || value.bytes.size() != sizeof(ULONG)) {
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    std::memcpy(Value, value.bytes.data(), sizeof(ULONG));
    return STATUS_SUCCESS;
}

// Example: u"ab" is stored as 6 bytes, which is 3 characters. The scan finds the zero at index 2,
// so the text is 4 bytes and ValueByteLength receives 6. A buffer needs MaximumLength of at least
// 4, and Length becomes 4.
NTSTATUS WdfRegistryQueryUnicodeString(WDFKEY Key, PCUNICODE_STRING ValueName, PUSHORT ValueByteLength,
                                       PUNICODE_STRING Value)
{
    CheckPassive("WdfRegistryQueryUnicodeString");
    platform::registry::Value value;
    if (!Lookup(Key, ValueName, "WdfRegistryQueryUnicodeString", value)) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    if (value.type != REG_SZ) {
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    // The text ends at its first zero character.
    size_t characters = value.bytes.size() / sizeof(char16_t);
    for (size_t i = 0; i < characters; ++i) {
        char16_t c;
        std::memcpy(&c, value.bytes.data() + i * sizeof(char16_t), sizeof(c));
        if (c == 0) {
            characters = i;
            break;
        }
    }
    const size_t bytes = characters * sizeof(char16_t);
    // UNICODE_STRING lengths are USHORT, so longer text fails here, before any output is written.
    if (bytes > 0xFFFF) {
        return STATUS_BUFFER_OVERFLOW;
    }
    // The value's own length: the stored text with its terminating zero.
    if (ValueByteLength != nullptr) {
        *ValueByteLength = static_cast<USHORT>(std::min<size_t>(value.bytes.size(), 0xFFFF));
    }
    // An empty text needs no buffer, and nothing is read for it (an empty
    // value has no bytes at all).
    if (Value == nullptr || (bytes != 0 && (Value->Buffer == nullptr || Value->MaximumLength < bytes))) {
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bytes != 0) {
        std::memcpy(Value->Buffer, value.bytes.data(), bytes);
    }
    // Length is set only when the call succeeds, and no terminator is written to the buffer.
    Value->Length = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

// The length and type are written before the buffer check. A first call with Value null can
// therefore size the buffer; for u"ab", that call reports 6 bytes and type REG_SZ.
NTSTATUS WdfRegistryQueryValue(WDFKEY Key, PCUNICODE_STRING ValueName, ULONG ValueLength, PVOID Value,
                               PULONG ValueLengthQueried, PULONG ValueType)
{
    CheckPassive("WdfRegistryQueryValue");
    platform::registry::Value value;
    if (!Lookup(Key, ValueName, "WdfRegistryQueryValue", value)) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    if (ValueLengthQueried != nullptr) {
        *ValueLengthQueried = static_cast<ULONG>(value.bytes.size());
    }
    if (ValueType != nullptr) {
        *ValueType = value.type;
    }
    if (Value == nullptr || ValueLength < value.bytes.size()) {
        return STATUS_BUFFER_OVERFLOW;
    }
    // An empty value has no bytes to copy, so its data pointer is never read.
    if (!value.bytes.empty()) {
        std::memcpy(Value, value.bytes.data(), value.bytes.size());
    }
    return STATUS_SUCCESS;
}
