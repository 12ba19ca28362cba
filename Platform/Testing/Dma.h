#pragma once
// Test controls of DMA: the device side of common buffers (how the device model
// reads and writes them), the faults it ran into, and what the driver asked for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Testing/Pool.h"
#include "Platform/WdfDma.h"

namespace platform::dma {

// Pool tag of common-buffer memory (the buffer object itself has the framework's tag).
constexpr uint32_t kCommonBufferTag = platform::pool::MakeTag("WdfB");
// Bytes of guard pattern before and after every buffer, checked when it is freed.
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardPattern = 0xFD;

// An access of the device that no live buffer covers whole.
struct Fault {
    uint64_t logicalAddress;
    size_t length;
    bool write;
};

// The device reads or writes `length` bytes at a logical address. False, with
// a fault recorded and nothing transferred, when the range is not inside one
// live common buffer.
bool DeviceRead(uint64_t logicalAddress, void* destination, size_t length);
bool DeviceWrite(uint64_t logicalAddress, const void* source, size_t length);

// Every DeviceRead and DeviceWrite the device made, faults included, since
// the last Reset: a test compares it before and after a point past which the
// device must not touch memory (its removal).
uint64_t DeviceAccessCount();

std::vector<Fault> Faults();
void ClearFaults();

struct BufferInfo {
    uint64_t logicalAddress;
    void* virtualAddress;
    size_t length;
    // As the driver passed it (a mask); 0 when created without a configuration.
    ULONG alignmentRequirement;
};
BufferInfo Describe(WDFCOMMONBUFFER buffer);
size_t LiveBufferCount();

// Forgets faults and, when no buffer is left, starts logical addresses afresh.
void Reset();

}  // namespace platform::dma
