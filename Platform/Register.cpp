// The table of register windows behind READ_REGISTER_ULONG / WRITE_REGISTER_ULONG
// and the mapping of a window's bus address.
#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/RegisterWindows.h"
#include "Platform/Testing/Verifier.h"

namespace platform::registers {

// FindWindow reads these without a lock. Writes happen under g_lock, with base stored last when a
// window is added and first when it is removed.
WindowSlot g_windowSlots[kMaxWindows];
// Only ever grows, because RemoveWindow does not lower it. Once any window has been added, every
// READ_REGISTER_ULONG and WRITE_REGISTER_ULONG takes the out-of-line path and scans up to this
// many slots, skipping free ones.
int g_windowSlotsInUse = 0;

namespace {

// Per-slot data read only under g_lock: the bus address the slot answers MmMapIoSpaceEx for, and
// how many live mappings point into it.
struct WindowBookkeeping {
    uint64_t busAddress = 0;
    int mappings = 0;
};

// Serializes every change to the slots, the bookkeeping and the three vectors. Register accesses
// themselves never take it.
std::mutex g_lock;
WindowBookkeeping g_bookkeeping[kMaxWindows];

// A window withdrawn while the driver still had it mapped: its addresses stay
// reserved without access rights (a later access faults) until it is unmapped.
struct OrphanedMapping {
    uintptr_t base;
    size_t length;
    // The mappings still outstanding; the reservation is released when this reaches zero.
    int mappings;
};
std::vector<OrphanedMapping> g_orphans;

// Every live mapping with the length it was made with: an unmapping names both.
struct LiveMapping {
    uintptr_t base;
    size_t length;
};
// Several entries may share a base. MmUnmapIoSpace removes the first one matching both base and
// length.
std::vector<LiveMapping> g_mappings;

// Memory windows: plain memory behind a bus address, outside the slots that
// register accesses look up.
struct MemoryWindow {
    uintptr_t base;
    size_t length;
    uint64_t busAddress;
    int mappings;
};
std::vector<MemoryWindow> g_memoryWindows;

// Stops when [busAddress, busAddress + length) overlaps a window of either kind.
void CheckBusRangeIsFree(uint64_t busAddress, size_t length)
{
    // Slots with base 0 are free and skipped, even below g_windowSlotsInUse. Ranges are half-open:
    // next to a window at bus 0x1000 of 0x100 bytes, a new range starting at 0x1100 is free, but
    // one starting at 0x10FF overlaps.
    for (int i = 0; i < kMaxWindows; ++i) {
        const uint64_t bus = g_bookkeeping[i].busAddress;
        const uint64_t otherLength = g_windowSlots[i].length;
        if (g_windowSlots[i].base != 0 && busAddress < bus + otherLength && bus < busAddress + length) {
            platform::verifier::Fail("register window at bus address 0x%llX overlaps the one at 0x%llX",
                                     static_cast<unsigned long long>(busAddress), static_cast<unsigned long long>(bus));
        }
    }
    for (const MemoryWindow& window : g_memoryWindows) {
        if (busAddress < window.busAddress + window.length && window.busAddress < busAddress + length) {
            platform::verifier::Fail("register window at bus address 0x%llX overlaps the one at 0x%llX",
                                     static_cast<unsigned long long>(busAddress),
                                     static_cast<unsigned long long>(window.busAddress));
        }
    }
}

// Whether [address, address + length) lies inside the window of `windowLength`
// bytes at bus address `bus`.
bool Covers(uint64_t bus, uint64_t windowLength, uint64_t address, uint64_t length)
{
    // Compares the offset with windowLength - length instead of computing address + length, so no
    // sum can wrap. Window at 0x1000 of 0x100 bytes: a request at 0x10F0 for 0x10 gives offset
    // 0xF0 <= 0xF0 and is covered; for 0x20, 0xF0 > 0xE0 and it is not. A zero length is never
    // covered.
    return address >= bus && length != 0 && length <= windowLength && address - bus <= windowLength - length;
}

// Matches only an exact window base, and scans only slots below g_windowSlotsInUse. Memory windows
// are not slots, so they are never found here.
int SlotOf(uintptr_t base)
{
    for (int i = 0; i < g_windowSlotsInUse; ++i) {
        if (g_windowSlots[i].base == base) {
            return i;
        }
    }
    return -1;
}

}  // namespace

void MisalignedAccess(const volatile void* address, const char* operation)
{
    platform::verifier::Fail("%s at %p: register accesses are 32-bit and aligned", operation,
                             const_cast<const void*>(address));
}

ULONG ReadRegisterOfWindows(volatile ULONG* reg)
{
    ULONG offset;
    if (WindowHandler* window = FindWindow(reg, &offset)) {
        // Alignment is checked only inside a window. Elsewhere the plain access below runs
        // whatever the address.
        if ((offset & 3) != 0) {
            MisalignedAccess(reg, "READ_REGISTER_ULONG");
        }
        return window->ReadRegister(offset);
    }
    // Outside every window the address is ordinary memory, such as a memory window.
    return *reg;
}

void WriteRegisterOfWindows(volatile ULONG* reg, ULONG value)
{
    ULONG offset;
    if (WindowHandler* window = FindWindow(reg, &offset)) {
        if ((offset & 3) != 0) {
            MisalignedAccess(reg, "WRITE_REGISTER_ULONG");
        }
        window->WriteRegister(offset, value);
        return;
    }
    *reg = value;
}

}  // namespace platform::registers

#ifdef PLATFORM_REGISTER_CALLS_KEEP_REGISTERS
extern "C" {

// C linkage gives these fixed symbol names, which the register-keeping stubs below call by name.
ULONG PlatformReadRegisterOfWindows(volatile ULONG* reg) { return platform::registers::ReadRegisterOfWindows(reg); }
void PlatformWriteRegisterOfWindows(volatile ULONG* reg, ULONG value)
{
    platform::registers::WriteRegisterOfWindows(reg, value);
}

}  // extern "C"

// The calls of READ_REGISTER_ULONG and WRITE_REGISTER_ULONG (Platform/Register.h):
// the address in rdi (and the value in esi), the read's result in eax; every
// general register but rax, and xmm0-15, come back as they were; the flags do not.
// The stack is aligned for the C++ call whatever it was.
#define PLATFORM_KEEPING_REGISTERS_CALL(name, target)                                                       \
    __asm__(".text\n"                                                                                      \
            ".globl " name "\n"                                                                            \
            ".type " name ", @function\n" name ":\n"                                                       \
            "push %rbp\n"                                                                                   \
            "mov %rsp, %rbp\n"                                                                              \
            "push %rcx\n push %rdx\n push %rsi\n push %rdi\n"                                                  \
            "push %r8\n push %r9\n push %r10\n push %r11\n"                                                   \
            "and $-16, %rsp\n"                                                                              \
            "sub $256, %rsp\n"                                                                              \
            "movdqa %xmm0, 0(%rsp)\n movdqa %xmm1, 16(%rsp)\n movdqa %xmm2, 32(%rsp)\n"                       \
            "movdqa %xmm3, 48(%rsp)\n movdqa %xmm4, 64(%rsp)\n movdqa %xmm5, 80(%rsp)\n"                      \
            "movdqa %xmm6, 96(%rsp)\n movdqa %xmm7, 112(%rsp)\n movdqa %xmm8, 128(%rsp)\n"                    \
            "movdqa %xmm9, 144(%rsp)\n movdqa %xmm10, 160(%rsp)\n movdqa %xmm11, 176(%rsp)\n"                 \
            "movdqa %xmm12, 192(%rsp)\n movdqa %xmm13, 208(%rsp)\n movdqa %xmm14, 224(%rsp)\n"                \
            "movdqa %xmm15, 240(%rsp)\n"                                                                    \
            "call " target "\n"                                                                            \
            "movdqa 0(%rsp), %xmm0\n movdqa 16(%rsp), %xmm1\n movdqa 32(%rsp), %xmm2\n"                       \
            "movdqa 48(%rsp), %xmm3\n movdqa 64(%rsp), %xmm4\n movdqa 80(%rsp), %xmm5\n"                      \
            "movdqa 96(%rsp), %xmm6\n movdqa 112(%rsp), %xmm7\n movdqa 128(%rsp), %xmm8\n"                    \
            "movdqa 144(%rsp), %xmm9\n movdqa 160(%rsp), %xmm10\n movdqa 176(%rsp), %xmm11\n"                 \
            "movdqa 192(%rsp), %xmm12\n movdqa 208(%rsp), %xmm13\n movdqa 224(%rsp), %xmm14\n"                \
            "movdqa 240(%rsp), %xmm15\n"                                                                    \
            "lea -64(%rbp), %rsp\n"                                                                          \
            "pop %r11\n pop %r10\n pop %r9\n pop %r8\n"                                                       \
            "pop %rdi\n pop %rsi\n pop %rdx\n pop %rcx\n"                                                     \
            "mov %rbp, %rsp\n"                                                                              \
            "pop %rbp\n"                                                                                    \
            "ret\n"                                                                                         \
            ".size " name ", .-" name "\n")
// Each stub pushes rbp and the eight caller-saved general registers, which are 64 bytes below rbp.
// It then rounds rsp down to 16 and reserves 256 bytes so movdqa can store xmm0-15 aligned. The
// C++ callee keeps the callee-saved registers itself. lea -64(%rbp) undoes the rounding before the
// pops. rax is not saved because it carries the read's result.
PLATFORM_KEEPING_REGISTERS_CALL("PlatformReadRegisterOfWindowsKeepingRegisters", "PlatformReadRegisterOfWindows");
PLATFORM_KEEPING_REGISTERS_CALL("PlatformWriteRegisterOfWindowsKeepingRegisters", "PlatformWriteRegisterOfWindows");
#undef PLATFORM_KEEPING_REGISTERS_CALL
#endif

namespace platform::registers {

void* AddWindow(size_t length, uint64_t busAddress, WindowHandler& handler)
{
    std::lock_guard<std::mutex> guard(g_lock);
    int slot = -1;
    for (int i = 0; i < kMaxWindows; ++i) {
        // A relaxed load is enough here because every writer of the slots holds g_lock.
        if (__atomic_load_n(&g_windowSlots[i].base, __ATOMIC_RELAXED) == 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        platform::verifier::Fail("more than %d register windows", kMaxWindows);
    }
    // The overlap check runs only after a free slot was found, and covers both register windows
    // and memory windows.
    CheckBusRangeIsFree(busAddress, length);
    // PROT_NONE with MAP_NORESERVE gives addresses but no memory. Any direct dereference faults,
    // so every access has to go through READ_REGISTER_ULONG or WRITE_REGISTER_ULONG to reach the
    // handler.
    void* base = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        platform::verifier::Fail("cannot reserve %zu bytes for a register window", length);
    }
    g_bookkeeping[slot] = WindowBookkeeping{busAddress, 0};
    __atomic_store_n(&g_windowSlots[slot].handler, &handler, __ATOMIC_RELAXED);
    __atomic_store_n(&g_windowSlots[slot].length, length, __ATOMIC_RELAXED);
    // base is stored last, with release. A lock-free FindWindow whose acquire load sees the new
    // base therefore also sees this handler and length.
    __atomic_store_n(&g_windowSlots[slot].base, reinterpret_cast<uintptr_t>(base), __ATOMIC_RELEASE);
    // The count rises only after the slot is published, so a reader that sees the new count finds
    // a complete slot.
    if (slot >= g_windowSlotsInUse) {
        __atomic_store_n(&g_windowSlotsInUse, slot + 1, __ATOMIC_RELEASE);
    }
    return base;
}

void RemoveWindow(void* base)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const int slot = SlotOf(reinterpret_cast<uintptr_t>(base));
    if (slot < 0) {
        platform::verifier::Fail("RemoveWindow of %p, which is no register window", base);
    }
    const size_t length = g_windowSlots[slot].length;
    // base is cleared first, so new lookups stop matching this slot before its length and handler
    // are cleared.
    __atomic_store_n(&g_windowSlots[slot].base, uintptr_t(0), __ATOMIC_RELEASE);
    __atomic_store_n(&g_windowSlots[slot].length, uintptr_t(0), __ATOMIC_RELAXED);
    __atomic_store_n(&g_windowSlots[slot].handler, static_cast<WindowHandler*>(nullptr), __ATOMIC_RELAXED);
    // While the driver still holds mappings, the PROT_NONE reservation is kept as an orphan. A
    // later access through it then faults instead of reaching memory that mmap has handed out
    // again. MmUnmapIoSpace releases it after the last unmapping.
    if (g_bookkeeping[slot].mappings != 0) {
        g_orphans.push_back(OrphanedMapping{reinterpret_cast<uintptr_t>(base), length, g_bookkeeping[slot].mappings});
    } else {
        munmap(base, length);
    }
    // Resetting the bus address and count frees both the slot and its bus range for a later
    // AddWindow.
    g_bookkeeping[slot] = WindowBookkeeping{};
}

// Finds a register window by slot, then a memory window by base. An unknown base gives 0, and so
// does a removed window whose mappings live on as an orphan.
int MappingCount(void* base)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const int slot = SlotOf(reinterpret_cast<uintptr_t>(base));
    if (slot >= 0) {
        return g_bookkeeping[slot].mappings;
    }
    for (const MemoryWindow& window : g_memoryWindows) {
        if (window.base == reinterpret_cast<uintptr_t>(base)) {
            return window.mappings;
        }
    }
    return 0;
}

// Plain read-write memory that is never put in a slot. Accesses through it are direct loads and
// stores, and adding one leaves g_windowSlotsInUse unchanged.
void* AddMemoryWindow(size_t length, uint64_t busAddress)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CheckBusRangeIsFree(busAddress, length);
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        platform::verifier::Fail("cannot allocate %zu bytes for a memory window", length);
    }
    g_memoryWindows.push_back(MemoryWindow{reinterpret_cast<uintptr_t>(base), length, busAddress, 0});
    return base;
}

void RemoveMemoryWindow(void* base)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto window = std::find_if(g_memoryWindows.begin(), g_memoryWindows.end(),
                               [base](const MemoryWindow& w) { return w.base == reinterpret_cast<uintptr_t>(base); });
    if (window == g_memoryWindows.end()) {
        platform::verifier::Fail("RemoveMemoryWindow of %p, which is no memory window", base);
    }
    // Unlike RemoveWindow, a memory window that is still mapped is not orphaned; removing it stops
    // here.
    if (window->mappings != 0) {
        platform::verifier::Fail("RemoveMemoryWindow of %p while it is mapped %d times", base, window->mappings);
    }
    munmap(base, window->length);
    g_memoryWindows.erase(window);
}

}  // namespace platform::registers

using platform::registers::g_windowSlots;
using platform::registers::g_windowSlotsInUse;

// The protect argument is ignored. Register windows are searched before memory windows, and the
// first one covering the whole range wins and counts the mapping. For a window at bus 0xF0000000
// of 0x1000 bytes, mapping 0x20 bytes at 0xF0000100 returns the window's base plus 0x100.
PVOID MmMapIoSpaceEx(PHYSICAL_ADDRESS physicalAddress, SIZE_T numberOfBytes, ULONG)
{
    // Mapping is allowed up to DISPATCH_LEVEL, not only at PASSIVE_LEVEL.
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("MmMapIoSpaceEx at level %u", KeGetCurrentIrql());
    }
    std::lock_guard<std::mutex> guard(platform::registers::g_lock);
    const uint64_t address = static_cast<uint64_t>(physicalAddress.QuadPart);
    for (int i = 0; i < g_windowSlotsInUse; ++i) {
        const uint64_t bus = platform::registers::g_bookkeeping[i].busAddress;
        if (g_windowSlots[i].base != 0 && platform::registers::Covers(bus, g_windowSlots[i].length, address, numberOfBytes)) {
            ++platform::registers::g_bookkeeping[i].mappings;
            const uintptr_t mapped = g_windowSlots[i].base + (address - bus);
            // The requested length is recorded so that MmUnmapIoSpace can insist on the same
            // length.
            platform::registers::g_mappings.push_back(platform::registers::LiveMapping{mapped, numberOfBytes});
            return reinterpret_cast<PVOID>(mapped);
        }
    }
    for (platform::registers::MemoryWindow& window : platform::registers::g_memoryWindows) {
        if (platform::registers::Covers(window.busAddress, window.length, address, numberOfBytes)) {
            ++window.mappings;
            const uintptr_t mapped = window.base + (address - window.busAddress);
            platform::registers::g_mappings.push_back(platform::registers::LiveMapping{mapped, numberOfBytes});
            return reinterpret_cast<PVOID>(mapped);
        }
    }
    // A range that no single window holds whole gets null, including one that spans two adjacent
    // windows.
    return nullptr;
}

void MmUnmapIoSpace(PVOID baseAddress, SIZE_T numberOfBytes)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("MmUnmapIoSpace at level %u", KeGetCurrentIrql());
    }
    std::lock_guard<std::mutex> guard(platform::registers::g_lock);
    const uintptr_t address = reinterpret_cast<uintptr_t>(baseAddress);
    auto& mappings = platform::registers::g_mappings;
    auto exact = std::find_if(mappings.begin(), mappings.end(), [&](const platform::registers::LiveMapping& mapping) {
        return mapping.base == address && mapping.length == numberOfBytes;
    });
    if (exact == mappings.end()) {
        // The second search only chooses the message: a wrong length on a mapped base versus an
        // address that was never mapped.
        auto sameBase = std::find_if(mappings.begin(), mappings.end(),
                                     [&](const platform::registers::LiveMapping& mapping) { return mapping.base == address; });
        if (sameBase != mappings.end()) {
            platform::verifier::Fail("MmUnmapIoSpace of %p with %zu bytes, mapped with %zu", baseAddress,
                                     static_cast<size_t>(numberOfBytes), sameBase->length);
        }
        platform::verifier::Fail("MmUnmapIoSpace of %p, which is not mapped", baseAddress);
    }
    mappings.erase(exact);
    // The count comes off the first window that holds the address and still has mappings. address
    // - base wraps to a huge value when the address is below base, so one unsigned comparison
    // tests both ends of the range.
    for (int i = 0; i < g_windowSlotsInUse; ++i) {
        if (g_windowSlots[i].base != 0 && address - g_windowSlots[i].base < g_windowSlots[i].length &&
            platform::registers::g_bookkeeping[i].mappings > 0) {
            --platform::registers::g_bookkeeping[i].mappings;
            return;
        }
    }
    for (platform::registers::MemoryWindow& window : platform::registers::g_memoryWindows) {
        if (address - window.base < window.length && window.mappings > 0) {
            --window.mappings;
            return;
        }
    }
    // Orphans are searched last. They hold removed register windows, whose reservation is unmapped
    // together with their last mapping.
    auto& orphans = platform::registers::g_orphans;
    for (auto it = orphans.begin(); it != orphans.end(); ++it) {
        if (address - it->base < it->length) {
            if (--it->mappings == 0) {
                munmap(reinterpret_cast<void*>(it->base), it->length);
                orphans.erase(it);
            }
            return;
        }
    }
    // Reached only if the mapping record names an address that no window and no orphan holds.
    platform::verifier::Fail("MmUnmapIoSpace of %p, which is not mapped", baseAddress);
}
