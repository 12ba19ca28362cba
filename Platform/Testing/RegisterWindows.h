#pragma once
// Test controls of the register path: the device model registers its window here.
#include <cstddef>
#include <cstdint>

#include "Platform/Register.h"

namespace platform::registers {

// Reserves `length` bytes of address space without access rights, at the bus
// address `busAddress` for MmMapIoSpaceEx, and hands every register access in
// it to `handler`. Returns the window's base address.
void* AddWindow(size_t length, uint64_t busAddress, WindowHandler& handler);
// Withdraws the window and releases its addresses. A mapping still held by the
// driver is a verifier stop: the driver unmaps before the device goes.
void RemoveWindow(void* base);
// MmMapIoSpaceEx mappings of the window that were not unmapped yet.
int MappingCount(void* base);

// Ordinary memory, zero-filled, that MmMapIoSpaceEx maps at the bus address
// `busAddress`: register accesses to it are plain loads and stores that no
// device model sees, as on the target. For tools that time the driver's own
// register code; tests use windows with a handler. Returns the memory.
void* AddMemoryWindow(size_t length, uint64_t busAddress);
// Releases the memory; a mapping still held is a verifier stop.
void RemoveMemoryWindow(void* base);

}  // namespace platform::registers
