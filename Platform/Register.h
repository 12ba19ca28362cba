#pragma once
// Memory-mapped register access and the mapping of a device's register window.
//
// On the target a register access is one volatile load or store. Here the
// device model registers its register window with the platform; an access whose
// address falls inside a registered window is handed to the model, any other
// address is ordinary memory (a memory window, Platform/Testing/RegisterWindows.h,
// is such memory mapped at a bus address). The window's addresses themselves are reserved
// without access rights, so code that dereferences the mapped base instead of
// using these routines faults at once.
#include "Platform/NtTypes.h"

namespace platform::registers {

// Implemented by the device model for its window. Offsets are bytes from the
// start of the window, always a multiple of 4.
class WindowHandler {
public:
    virtual ULONG ReadRegister(ULONG offset) = 0;
    virtual void WriteRegister(ULONG offset, ULONG value) = 0;

protected:
    ~WindowHandler() = default;
};

// One registered window. A free slot has base 0. Slots are published with
// release stores so that the lookup below needs no lock.
struct WindowSlot {
    uintptr_t base;
    uintptr_t length;
    WindowHandler* handler;
};

inline constexpr int kMaxWindows = 8;
extern WindowSlot g_windowSlots[kMaxWindows];
// Slots [0, g_windowSlotsInUse) may be live.
extern int g_windowSlotsInUse;

[[noreturn]] void MisalignedAccess(const volatile void* address, const char* operation);

// The handler of the window that holds the address, and the offset in it.
inline WindowHandler* FindWindow(const volatile void* address, ULONG* offset)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const int inUse = __atomic_load_n(&g_windowSlotsInUse, __ATOMIC_ACQUIRE);
    for (int i = 0; i < inUse; ++i) {
        const uintptr_t base = __atomic_load_n(&g_windowSlots[i].base, __ATOMIC_ACQUIRE);
        if (base != 0 && a - base < __atomic_load_n(&g_windowSlots[i].length, __ATOMIC_RELAXED)) {
            *offset = static_cast<ULONG>(a - base);
            return __atomic_load_n(&g_windowSlots[i].handler, __ATOMIC_RELAXED);
        }
    }
    return nullptr;
}

}  // namespace platform::registers

namespace platform::registers {

// The accesses while a window with a handler is registered, out of line: to
// the handler of the window that holds the address, or to memory.
ULONG ReadRegisterOfWindows(volatile ULONG* reg);
void WriteRegisterOfWindows(volatile ULONG* reg, ULONG value);

}  // namespace platform::registers

// Where no window with a handler is registered (the benchmarks' windows of
// plain memory) an access is what it is on the target, one load or store,
// beside one test of a count; and where one is, the access reaches the
// handler through a call that keeps every register (but the result) as it
// was, so that the code around an access is compiled as the target's is:
// with nothing to spill for a call it never makes there.
#if defined(__x86_64__) && !defined(__AVX__)
extern "C" void PlatformReadRegisterOfWindowsKeepingRegisters();
extern "C" void PlatformWriteRegisterOfWindowsKeepingRegisters();
#define PLATFORM_REGISTER_CALLS_KEEP_REGISTERS 1
#endif

inline ULONG READ_REGISTER_ULONG(volatile ULONG* reg)
{
    if (__builtin_expect(__atomic_load_n(&platform::registers::g_windowSlotsInUse, __ATOMIC_ACQUIRE) != 0, 0)) {
#ifdef PLATFORM_REGISTER_CALLS_KEEP_REGISTERS
        ULONG value;
        // The call steps over the red zone that the code around may use.
        __asm__ volatile("lea -128(%%rsp), %%rsp\n\t"
                         "call PlatformReadRegisterOfWindowsKeepingRegisters\n\t"
                         "lea 128(%%rsp), %%rsp"
                         : "=a"(value)
                         : "D"(reg)
                         : "memory");
        return value;
#else
        return platform::registers::ReadRegisterOfWindows(reg);
#endif
    }
    return *reg;
}

inline void WRITE_REGISTER_ULONG(volatile ULONG* reg, ULONG value)
{
    if (__builtin_expect(__atomic_load_n(&platform::registers::g_windowSlotsInUse, __ATOMIC_ACQUIRE) != 0, 0)) {
#ifdef PLATFORM_REGISTER_CALLS_KEEP_REGISTERS
        __asm__ volatile("lea -128(%%rsp), %%rsp\n\t"
                         "call PlatformWriteRegisterOfWindowsKeepingRegisters\n\t"
                         "lea 128(%%rsp), %%rsp"
                         :
                         : "D"(reg), "S"(value)
                         : "memory", "rax");
#else
        platform::registers::WriteRegisterOfWindows(reg, value);
#endif
        return;
    }
    *reg = value;
}

// ---- Mapping -------------------------------------------------------------------
using MEMORY_CACHING_TYPE = ULONG;
#define PAGE_READWRITE 0x04
#define PAGE_NOCACHE   0x200

// Maps bus memory of a device: the address of a registered window at that bus
// address, or null when no window covers the whole range.
PVOID MmMapIoSpaceEx(PHYSICAL_ADDRESS physicalAddress, SIZE_T numberOfBytes, ULONG protect);
void MmUnmapIoSpace(PVOID baseAddress, SIZE_T numberOfBytes);
