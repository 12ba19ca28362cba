// DMA enablers and common buffers. Buffer memory comes from the tracked pool,
// uninitialised, between guard bytes. Each buffer gets logical addresses of its
// own that are never handed out again, with an unmapped gap after every buffer,
// so that a device access past a buffer's end or to a freed buffer is a fault.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/Dma.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/WholeRangeChecks.h"
#include "Platform/Testing/Verifier.h"

namespace platform::dma {

#ifdef PLATFORM_THREAD_SANITIZER
char g_coherence;
#endif

namespace {

// The device's side of DMA memory, which the driver reads and writes while
// the device (in the threaded mode on a thread of its own) does too: the bus
// master's accesses are untorn words, as the driver's reads of what it writes
// back (status words read without a lock) expect. Each write releases, and
// each read acquires, the coherence that the driver's memory barrier takes
// part in (Platform/Ntddk.h), so that what the device wrote before a status
// word the driver saw, and read after a descriptor the driver wrote, is
// ordered only by the barrier the driver must execute.
void DeviceSideWrite(uint8_t* host, const void* source, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(source);
    size_t i = 0;
    while (i < length) {
        if ((reinterpret_cast<uintptr_t>(host + i) & 3) == 0 && length - i >= 4) {
            uint32_t word;
            std::memcpy(&word, bytes + i, 4);
            __atomic_store_n(reinterpret_cast<uint32_t*>(host + i), word, __ATOMIC_RELAXED);
            i += 4;
        } else {
            __atomic_store_n(host + i, bytes[i], __ATOMIC_RELAXED);
            ++i;
        }
    }
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_release(&g_coherence);
#endif
}

// One step of a read where no aligned eight bytes are left: an aligned word,
// or a byte. Where the next step is.
PLATFORM_WHOLE_RANGE_CHECKED size_t CopyShortStep(uint8_t* bytes, const uint8_t* host, size_t i, size_t length)
{
    if ((reinterpret_cast<uintptr_t>(host + i) & 3) == 0 && length - i >= 4) {
        const uint32_t word = __atomic_load_n(reinterpret_cast<const uint32_t*>(host + i), __ATOMIC_RELAXED);
        std::memcpy(bytes + i, &word, 4);
        return i + 4;
    }
    bytes[i] = __atomic_load_n(host + i, __ATOMIC_RELAXED);
    return i + 1;
}

// The words of a read, each untorn: eight bytes at once where they are
// aligned (and so are their two words), the words and bytes before and after
// them in short steps.
PLATFORM_WHOLE_RANGE_CHECKED void CopyUntornWords(uint8_t* bytes, const uint8_t* host, size_t length)
{
    size_t i = 0;
    while (i < length && (reinterpret_cast<uintptr_t>(host + i) & 7) != 0) {
        i = CopyShortStep(bytes, host, i, length);
    }
    for (; length - i >= 8; i += 8) {
        const uint64_t pair = __atomic_load_n(reinterpret_cast<const uint64_t*>(host + i), __ATOMIC_RELAXED);
        std::memcpy(bytes + i, &pair, 8);
    }
    while (i < length) {
        i = CopyShortStep(bytes, host, i, length);
    }
}

void DeviceSideRead(void* destination, const uint8_t* host, size_t length)
{
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_acquire(&g_coherence);
#endif
    // The engine and the tests' checks read every packet's bytes: the check
    // of each word was a twentieth of a transmit fuzz target's time.
    platform::sanitizer::CheckReadable(host, length);
    platform::sanitizer::CheckWritable(destination, length);
    CopyUntornWords(static_cast<uint8_t*>(destination), host, length);
}

constexpr uint64_t kFirstLogicalAddress64 = 0x0000000100000000ull;  // above 4 GiB: truncation shows
constexpr uint64_t kFirstLogicalAddress32 = 0x0000000010000000ull;
constexpr uint64_t kLimit32 = 0x0000000100000000ull;
constexpr uint64_t kPage = 4096;

struct LiveBuffer {
    uint8_t* host;
    size_t length;
    // Not a common buffer: memory of another area that the device may reach.
    bool mappedHostMemory = false;
};

struct DmaState {
    std::mutex lock;
    std::map<uint64_t, LiveBuffer> buffers;  // by logical address
    // The nodes of host memory unmapped, for the next mappings: the class
    // extension maps every fragment it hands the driver and unmaps it when it
    // comes back, and a node allocated and freed for each was a thirtieth of
    // a transmit fuzz target's time.
    std::vector<std::map<uint64_t, LiveBuffer>::node_type> unmapped;
    std::vector<Fault> faults;
    uint64_t deviceAccesses = 0;
    uint64_t next64 = kFirstLogicalAddress64;
    uint64_t next32 = kFirstLogicalAddress32;
};

DmaState& State()
{
    static DmaState* state = new DmaState();
    return *state;
}

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The host memory of [logical, logical + length) when one live buffer holds it all.
uint8_t* Translate(DmaState& state, uint64_t logical, size_t length)
{
    auto it = state.buffers.upper_bound(logical);
    if (it == state.buffers.begin()) {
        return nullptr;
    }
    --it;
    const uint64_t offset = logical - it->first;
    if (offset > it->second.length || length > it->second.length - offset) {
        return nullptr;
    }
    return it->second.host + offset;
}

}  // namespace

bool DeviceRead(uint64_t logicalAddress, void* destination, size_t length)
{
    DmaState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.deviceAccesses;
    uint8_t* host = Translate(state, logicalAddress, length);
    if (host == nullptr) {
        state.faults.push_back(Fault{logicalAddress, length, false});
        return false;
    }
    DeviceSideRead(destination, host, length);
    return true;
}

bool DeviceWrite(uint64_t logicalAddress, const void* source, size_t length)
{
    DmaState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.deviceAccesses;
    uint8_t* host = Translate(state, logicalAddress, length);
    if (host == nullptr) {
        state.faults.push_back(Fault{logicalAddress, length, true});
        return false;
    }
    DeviceSideWrite(host, source, length);
    return true;
}

uint64_t DeviceAccessCount()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().deviceAccesses;
}

std::vector<Fault> Faults()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().faults;
}

void ClearFaults()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().faults.clear();
}

size_t LiveBufferCount()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return static_cast<size_t>(std::count_if(State().buffers.begin(), State().buffers.end(),
                                             [](const auto& entry) { return !entry.second.mappedHostMemory; }));
}

uint64_t MapHostMemory(void* host, size_t length)
{
    DmaState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const uint64_t logical = AlignUp(state.next64, kPage);
    state.next64 = AlignUp(logical + length, kPage) + kPage;
    const LiveBuffer buffer{static_cast<uint8_t*>(host), length, true};
    if (state.unmapped.empty()) {
        state.buffers[logical] = buffer;
        return logical;
    }
    auto node = std::move(state.unmapped.back());
    state.unmapped.pop_back();
    node.key() = logical;
    node.mapped() = buffer;
    state.buffers.insert(std::move(node));
    return logical;
}

void UnmapHostMemory(uint64_t logicalAddress)
{
    DmaState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.buffers.find(logicalAddress);
    if (it == state.buffers.end() || !it->second.mappedHostMemory) {
        platform::verifier::Fail("unmapping logical address 0x%llX, which maps no host memory",
                                 static_cast<unsigned long long>(logicalAddress));
    }
    state.unmapped.push_back(state.buffers.extract(it));
}

void Reset()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().faults.clear();
    State().deviceAccesses = 0;
    if (State().buffers.empty()) {
        State().next64 = kFirstLogicalAddress64;
        State().next32 = kFirstLogicalAddress32;
    }
}

}  // namespace platform::dma

namespace {

using namespace platform::wdf;
using platform::dma::kGuardBytes;
using platform::dma::kGuardPattern;

class DmaEnablerBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::DmaEnabler;
    static constexpr const char* kKindName = "DMA enabler";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }

    bool addresses64 = true;
};

class CommonBufferBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::CommonBuffer;
    static constexpr const char* kKindName = "common buffer";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }

    // However it goes (deleted by the driver or with its enabler or device),
    // a common buffer is freed at PASSIVE_LEVEL only.
    void Dispose(WDFOBJECT self) override
    {
        if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
            platform::verifier::Fail("common buffer %p deleted at level %u: common buffers go at PASSIVE_LEVEL only",
                                     self, KeGetCurrentIrql());
        }
    }

    ~CommonBufferBody() override
    {
        if (block == nullptr) {
            return;
        }
        {
            auto& state = platform::dma::State();
            std::lock_guard<std::mutex> guard(state.lock);
            state.buffers.erase(logical);
        }
        CheckGuard(block, virtualAddress - block, "before its start");
        CheckGuard(virtualAddress + length, kGuardBytes, "past its end");
        ExFreePoolWithTag(block, platform::dma::kCommonBufferTag);
    }

    void CheckGuard(const uint8_t* from, size_t count, const char* where) const
    {
        for (size_t i = 0; i < count; ++i) {
            if (from[i] != kGuardPattern) {
                platform::verifier::Fail("common buffer at %p (%zu bytes, logical 0x%llX) was overwritten %s its end: "
                                         "guard byte %zu holds 0x%02X",
                                         static_cast<void*>(virtualAddress), length,
                                         static_cast<unsigned long long>(logical),
                                         where, i, from[i]);
            }
        }
    }

    uint8_t* block = nullptr;
    uint8_t* virtualAddress = nullptr;
    uint64_t logical = 0;
    size_t length = 0;
    ULONG alignmentRequirement = 0;
};

void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
}

NTSTATUS CreateBuffer(WDFDMAENABLER enabler, size_t length, const WDF_COMMON_BUFFER_CONFIG* config,
                      PWDF_OBJECT_ATTRIBUTES attributes, WDFCOMMONBUFFER* buffer, const char* caller)
{
    CheckPassive(caller);
    if (buffer == nullptr) {
        platform::verifier::Fail("%s: no place for the new handle", caller);
    }
    *buffer = nullptr;
    if (attributes != nullptr && attributes->ParentObject != nullptr) {
        platform::verifier::Fail("%s: a common buffer's parent is its DMA enabler", caller);
    }
    ULONG requirement = 0;
    if (config != nullptr) {
        if (config->Size != sizeof(WDF_COMMON_BUFFER_CONFIG)) {
            platform::verifier::Fail("%s: configuration of size %u was not initialised", caller, config->Size);
        }
        requirement = config->AlignmentRequirement;
        if ((requirement & (requirement + 1)) != 0) {
            return STATUS_INVALID_PARAMETER;  // not a mask of low bits
        }
    }
    bool addresses64;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        addresses64 = GetForMethod<DmaEnablerBody>(enabler, caller).addresses64;
    }
    if (length == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    const uint64_t alignment = uint64_t(requirement) + 1;
    const uint64_t virtualAlignment = std::max<uint64_t>(alignment, 16);

    auto body = std::make_unique<CommonBufferBody>();
    const size_t blockSize = kGuardBytes + (virtualAlignment - 1) + length + kGuardBytes;
    body->block = static_cast<uint8_t*>(
        ExAllocatePool2(POOL_FLAG_NON_PAGED | POOL_FLAG_UNINITIALIZED, blockSize, platform::dma::kCommonBufferTag));
    if (body->block == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(body->block) + kGuardBytes;
    body->virtualAddress = reinterpret_cast<uint8_t*>(platform::dma::AlignUp(first, virtualAlignment));
    body->length = length;
    body->alignmentRequirement = requirement;
    std::memset(body->block, kGuardPattern, body->virtualAddress - body->block);
    std::memset(body->virtualAddress + length, kGuardPattern, kGuardBytes);
    {
        auto& state = platform::dma::State();
        std::lock_guard<std::mutex> guard(state.lock);
        uint64_t& next = addresses64 ? state.next64 : state.next32;
        const uint64_t logical = platform::dma::AlignUp(next, std::max<uint64_t>(alignment, platform::dma::kPage));
        if (!addresses64 && (logical >= platform::dma::kLimit32 || length > platform::dma::kLimit32 - logical)) {
            ExFreePoolWithTag(body->block, platform::dma::kCommonBufferTag);
            body->block = nullptr;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        body->logical = logical;
        next = platform::dma::AlignUp(logical + length, platform::dma::kPage) + platform::dma::kPage;
        state.buffers[logical] = platform::dma::LiveBuffer{body->virtualAddress, length};
    }
    CreateOptions options;
    options.defaultParent = enabler;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = CreateObject(std::move(body), attributes, caller, options, &handle);
    *buffer = static_cast<WDFCOMMONBUFFER>(handle);
    return status;
}

CommonBufferBody& GetBuffer(WDFCOMMONBUFFER buffer, const char* caller)
{
    return GetForMethod<CommonBufferBody>(buffer, caller);
}

}  // namespace

NTSTATUS WdfDmaEnablerCreate(WDFDEVICE Device, PWDF_DMA_ENABLER_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes,
                             WDFDMAENABLER* DmaEnablerHandle)
{
    CheckPassive("WdfDmaEnablerCreate");
    if (DmaEnablerHandle == nullptr) {
        platform::verifier::Fail("WdfDmaEnablerCreate: no place for the new handle");
    }
    *DmaEnablerHandle = nullptr;
    if (Config == nullptr || Config->Size != sizeof(WDF_DMA_ENABLER_CONFIG)) {
        platform::verifier::Fail("WdfDmaEnablerCreate: the configuration was not initialised");
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Get<DeviceBody>(Device, "WdfDmaEnablerCreate");
    }
    if (Attributes != nullptr && Attributes->ParentObject != nullptr) {
        platform::verifier::Fail("WdfDmaEnablerCreate: a DMA enabler's parent is its device");
    }
    if (Config->Profile == WdfDmaProfileInvalid || Config->Profile > WdfDmaProfileScatterGather64Duplex ||
        Config->MaximumLength == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    auto body = std::make_unique<DmaEnablerBody>();
    body->addresses64 = Config->Profile == WdfDmaProfilePacket64 || Config->Profile == WdfDmaProfileScatterGather64 ||
                        Config->Profile == WdfDmaProfileScatterGather64Duplex;
    CreateOptions options;
    options.defaultParent = Device;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = CreateObject(std::move(body), Attributes, "WdfDmaEnablerCreate", options, &handle);
    *DmaEnablerHandle = static_cast<WDFDMAENABLER>(handle);
    return status;
}

NTSTATUS WdfCommonBufferCreate(WDFDMAENABLER DmaEnabler, size_t Length, PWDF_OBJECT_ATTRIBUTES Attributes,
                               WDFCOMMONBUFFER* CommonBuffer)
{
    return CreateBuffer(DmaEnabler, Length, nullptr, Attributes, CommonBuffer, "WdfCommonBufferCreate");
}

NTSTATUS WdfCommonBufferCreateWithConfig(WDFDMAENABLER DmaEnabler, size_t Length, PWDF_COMMON_BUFFER_CONFIG Config,
                                         PWDF_OBJECT_ATTRIBUTES Attributes, WDFCOMMONBUFFER* CommonBuffer)
{
    if (Config == nullptr) {
        platform::verifier::Fail("WdfCommonBufferCreateWithConfig without a configuration");
    }
    return CreateBuffer(DmaEnabler, Length, Config, Attributes, CommonBuffer, "WdfCommonBufferCreateWithConfig");
}

PVOID WdfCommonBufferGetAlignedVirtualAddress(WDFCOMMONBUFFER CommonBuffer)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return GetBuffer(CommonBuffer, "WdfCommonBufferGetAlignedVirtualAddress").virtualAddress;
}

PHYSICAL_ADDRESS WdfCommonBufferGetAlignedLogicalAddress(WDFCOMMONBUFFER CommonBuffer)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    PHYSICAL_ADDRESS address;
    address.QuadPart = static_cast<LONGLONG>(GetBuffer(CommonBuffer, "WdfCommonBufferGetAlignedLogicalAddress").logical);
    return address;
}

size_t WdfCommonBufferGetLength(WDFCOMMONBUFFER CommonBuffer)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return GetBuffer(CommonBuffer, "WdfCommonBufferGetLength").length;
}

namespace platform::dma {

BufferInfo Describe(WDFCOMMONBUFFER buffer)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    const auto& body = Get<CommonBufferBody>(buffer, "platform::dma::Describe");
    return BufferInfo{body.logical, body.virtualAddress, body.length, body.alignmentRequirement};
}

}  // namespace platform::dma
