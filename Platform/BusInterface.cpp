// The PCI bus below the device: its standard bus interface, backed by the
// configuration space a test (or the device model) attaches.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/BusInterface.h"
#include "Platform/Internal/Device.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/PciPower.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Pci.h"
#include "Platform/Testing/Verifier.h"

namespace platform::pci {
namespace {

// Shared state of the one simulated bus, guarded by `lock`: the attached configuration-space
// sources, a one-shot failure for the next interface query, and the count of interface references
// outstanding.
struct Bus {
    std::mutex lock;
    std::vector<ConfigSpaceSource*> sources;
    NTSTATUS nextQueryFailure = STATUS_SUCCESS;
    long references = 0;
};

// A function-local static, so the bus exists from its first use and every caller shares the same
// one.
Bus& GetBus()
{
    static Bus bus;
    return bus;
}

// Kept apart from the bus lock as atomics, so counting a call and checking the bound need no lock
// before the source is looked up.
std::atomic<size_t> g_getCalls{0};
std::atomic<size_t> g_setCalls{0};
// The last GetBusData call allowed, counted as g_getCalls counts; 0: no bound.
std::atomic<size_t> g_lastAllowedGetCall{0};

// The context the interface hands back to its routines.
int g_interfaceContext;

// The most recently attached source answers. Detaching it exposes the one attached before it, so a
// test can stack a source over the device model's and take it off again.
ConfigSpaceSource* CurrentSource()
{
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    return bus.sources.empty() ? nullptr : bus.sources.back();
}

// The interface's routines are told apart from stray calls only by the context pointer: it must be
// the address of g_interfaceContext that the query put in the record.
void CheckContext(PVOID context, const char* caller)
{
    if (context != &g_interfaceContext) {
        platform::verifier::Fail("%s: the context is not the one the bus handed out", caller);
    }
}

void CheckLevel(const char* caller)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
}

void Reference(PVOID context)
{
    CheckContext(context, "InterfaceReference");
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    ++bus.references;
}

void Dereference(PVOID context)
{
    CheckContext(context, "InterfaceDereference");
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    if (bus.references == 0) {
        platform::verifier::Fail("InterfaceDereference of the bus interface without a reference");
    }
    --bus.references;
}

// The call is counted before the bound is checked. With LimitBusDataCalls(5) made after 10 calls,
// the last allowed call is 15 and call 16 stops the test. A read of another data type, with no
// source attached, or of zero length returns 0 bytes without touching the buffer.
ULONG GetBusData(PVOID context, ULONG dataType, PVOID buffer, ULONG offset, ULONG length)
{
    CheckContext(context, "GetBusData");
    CheckLevel("GetBusData");
    const size_t call = ++g_getCalls;
    const size_t lastAllowed = g_lastAllowedGetCall.load();
    if (lastAllowed != 0 && call > lastAllowed) {
        platform::verifier::StopAtBound("GetBusData call %zu is past the test's bound of %zu: a walk under test does "
                                        "not end",
                                        call, lastAllowed);
    }
    if (buffer == nullptr && length != 0) {
        platform::verifier::Fail("GetBusData without a buffer");
    }
    ConfigSpaceSource* source = CurrentSource();
    if (dataType != PCI_WHICHSPACE_CONFIG || source == nullptr || length == 0) {
        return 0;
    }
    return source->Read(buffer, offset, length);
}

// Mirrors GetBusData, but no bound applies to writes; the count still goes up on a call that
// transfers nothing.
ULONG SetBusData(PVOID context, ULONG dataType, PVOID buffer, ULONG offset, ULONG length)
{
    CheckContext(context, "SetBusData");
    CheckLevel("SetBusData");
    ++g_setCalls;
    if (buffer == nullptr && length != 0) {
        platform::verifier::Fail("SetBusData without a buffer");
    }
    ConfigSpaceSource* source = CurrentSource();
    if (dataType != PCI_WHICHSPACE_CONFIG || source == nullptr || length == 0) {
        return 0;
    }
    return source->Write(buffer, offset, length);
}

// An address space of 0 is memory space in the bus interface's convention, and the address passes
// through unchanged.
BOOLEAN TranslateBusAddress(PVOID context, PHYSICAL_ADDRESS busAddress, ULONG, PULONG addressSpace,
                            PPHYSICAL_ADDRESS translatedAddress)
{
    CheckContext(context, "TranslateBusAddress");
    // Bus and processor addresses are the same on this platform.
    if (addressSpace != nullptr) {
        *addressSpace = 0;
    }
    if (translatedAddress != nullptr) {
        *translatedAddress = busAddress;
    }
    return 1;
}

DMA_ADAPTER* GetDmaAdapter(PVOID context, DEVICE_DESCRIPTION*, PULONG)
{
    CheckContext(context, "GetDmaAdapter");
    // Drivers of this platform reach DMA through the framework's enablers.
    return nullptr;
}

// Compares the GUIDs byte for byte.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // namespace

void AttachConfigSpace(ConfigSpaceSource& source)
{
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.sources.push_back(&source);
}

// Removes every entry for this source, wherever it sits in the stack; detaching a source that was
// never attached does nothing.
void DetachConfigSpace(ConfigSpaceSource& source)
{
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.sources.erase(std::remove(bus.sources.begin(), bus.sources.end(), &source), bus.sources.end());
}

size_t InterfaceReferenceCount()
{
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    return static_cast<size_t>(bus.references);
}

void FailNextQuery(NTSTATUS status)
{
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.nextQueryFailure = status;
}

size_t GetBusDataCalls() { return g_getCalls.load(); }
size_t SetBusDataCalls() { return g_setCalls.load(); }

// The bound is relative to the calls made so far; 0 removes it.
void LimitBusDataCalls(size_t calls) { g_lastAllowedGetCall = calls != 0 ? g_getCalls.load() + calls : 0; }

// Attached sources stay attached; only the counters, the injected failure and the reference count
// go back to their start.
void Reset()
{
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.nextQueryFailure = STATUS_SUCCESS;
    bus.references = 0;
    g_getCalls = 0;
    g_setCalls = 0;
    g_lastAllowedGetCall = 0;
}

}  // namespace platform::pci

// Checks run in a fixed order. An injected failure is returned first and cleared, so it fails
// exactly one query, whatever is asked. Only after that are the GUID and an attached source
// required (STATUS_NOT_SUPPORTED), and then the size and version (STATUS_INVALID_PARAMETER).
NTSTATUS WdfFdoQueryForInterface(WDFDEVICE Fdo, const GUID* InterfaceType, PINTERFACE Interface, USHORT Size,
                                 USHORT Version, PVOID InterfaceSpecificData)
{
    using namespace platform::pci;
    (void)InterfaceSpecificData;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfFdoQueryForInterface at level %u", KeGetCurrentIrql());
    }
    {
        // Looks the handle up as a device under the framework's lock and drops that lock before
        // the bus lock is taken, so the two are never held together here.
        std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
        platform::wdf::Get<platform::wdf::DeviceBody>(Fdo, "WdfFdoQueryForInterface");
    }
    if (InterfaceType == nullptr || Interface == nullptr) {
        platform::verifier::Fail("WdfFdoQueryForInterface without an interface type or record");
    }
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    if (bus.nextQueryFailure != STATUS_SUCCESS) {
        const NTSTATUS failure = bus.nextQueryFailure;
        bus.nextQueryFailure = STATUS_SUCCESS;
        return failure;
    }
    if (!SameGuid(*InterfaceType, GUID_BUS_INTERFACE_STANDARD) || bus.sources.empty()) {
        return STATUS_NOT_SUPPORTED;
    }
    if (Size < sizeof(BUS_INTERFACE_STANDARD) || Version != 1) {
        return STATUS_INVALID_PARAMETER;
    }
    BUS_INTERFACE_STANDARD* standard = reinterpret_cast<BUS_INTERFACE_STANDARD*>(Interface);
    standard->Size = sizeof(BUS_INTERFACE_STANDARD);
    standard->Version = 1;
    standard->Context = &g_interfaceContext;
    standard->InterfaceReference = &Reference;
    standard->InterfaceDereference = &Dereference;
    standard->TranslateBusAddress = &TranslateBusAddress;
    standard->GetDmaAdapter = &GetDmaAdapter;
    standard->SetBusData = &SetBusData;
    standard->GetBusData = &GetBusData;
    // The reference the caller owns.
    ++bus.references;
    return STATUS_SUCCESS;
}

namespace platform::pci {
namespace {

constexpr uint8_t kCapabilityPointer = 0x34;
constexpr uint8_t kPowerManagementId = 0x01;
constexpr uint32_t kPowerControl = 4;
constexpr uint16_t kPmeEnable = 0x0100;
constexpr uint16_t kPmeStatus = 0x8000;

// The power-management control register's offset, walked as the bus driver walks it; 0 when none.
uint32_t PowerControlOffset(ConfigSpaceSource& source)
{
    uint8_t pointer = 0;
    source.Read(&pointer, kCapabilityPointer, 1);
    // The bound on hops makes a capability list that points back into itself end with 0 instead of
    // looping. If the first read fails, `pointer` stays 0 and no walk happens. Example: pointer
    // 0x40 holds id 0x05 and next 0x50, and 0x50 holds id 0x01, so the result is 0x54.
    for (int hops = 0; pointer != 0 && hops < 48; ++hops) {
        uint8_t header[2] = {};
        if (source.Read(header, pointer, 2) != 2) {
            return 0;
        }
        if (header[0] == kPowerManagementId) {
            return pointer + kPowerControl;
        }
        pointer = header[1];
    }
    return 0;
}

}  // namespace

void SetFunctionPowerState(uint8_t state, bool pmeEnable)
{
    ConfigSpaceSource* source = CurrentSource();
    const uint32_t offset = source != nullptr ? PowerControlOffset(*source) : 0;
    if (offset == 0) {
        return;
    }
    // Only the low two bits carry the state. The status bit is always set in the written value,
    // and under PCI power management writing one to it clears a pending PME. Example: state 3 with
    // PME enabled writes 0x8103.
    const uint16_t value = static_cast<uint16_t>((state & 0x3) | (pmeEnable ? kPmeEnable : 0) | kPmeStatus);
    source->Write(&value, offset, sizeof(value));
}

// False when no source is attached, when the function has no power-management capability, or when
// the register cannot be read whole.
bool IsPmeSignalled()
{
    ConfigSpaceSource* source = CurrentSource();
    const uint32_t offset = source != nullptr ? PowerControlOffset(*source) : 0;
    uint16_t value = 0;
    return offset != 0 && source->Read(&value, offset, sizeof(value)) == sizeof(value) && (value & kPmeStatus) != 0;
}

}  // namespace platform::pci
