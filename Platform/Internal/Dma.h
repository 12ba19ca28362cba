#pragma once
// For the platform's own areas: memory that is not a common buffer but that
// the device reaches all the same, such as the class extension's packet
// buffers. Each mapping gets logical addresses of its own, never handed out
// again, with an unmapped gap behind it, as common buffers do.
#include <cstddef>
#include <cstdint>

namespace platform::dma {

uint64_t MapHostMemory(void* host, size_t length);
// After this the device's accesses to the range are faults.
void UnmapHostMemory(uint64_t logicalAddress);

}  // namespace platform::dma
