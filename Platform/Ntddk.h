#pragma once
// The kernel services the driver calls: pool, execution level, interlocked
// operations, bug checks, time and stalls here; DPCs, power settings,
// registers, tracing and files in the headers included at the end. Driver code
// includes the platform through this header and Platform/Wdf.h only.
// Declarations only; the user-mode implementations live in this folder and are
// driven by Platform/Testing.
#include "Platform/NtTypes.h"
#include "Platform/NtStatus.h"

// ---- Pool ------------------------------------------------------------------
using POOL_FLAGS = ULONG64;
#define POOL_FLAG_UNINITIALIZED 0x0000000000000002ULL
#define POOL_FLAG_NON_PAGED     0x0000000000000040ULL
#define POOL_FLAG_PAGED         0x0000000000000100ULL

enum POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolNx = 512,
};

// Zero-filled unless POOL_FLAG_UNINITIALIZED is given.
PVOID ExAllocatePool2(POOL_FLAGS flags, SIZE_T numberOfBytes, ULONG tag);
// The older form: memory is not initialised.
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
void ExFreePool(PVOID p);
void ExFreePoolWithTag(PVOID p, ULONG tag);

// As on the target, the compiler's memset and memcpy: a small fixed-size
// copy is a few moves and no call.
inline void RtlZeroMemory(void* destination, SIZE_T length) { __builtin_memset(destination, 0, length); }
void RtlFillMemory(void* destination, SIZE_T length, UCHAR fill);
inline void RtlCopyMemory(void* destination, const void* source, SIZE_T length)
{
    __builtin_memcpy(destination, source, length);
}
void RtlMoveMemory(void* destination, const void* source, SIZE_T length);
SIZE_T RtlCompareMemory(const void* source1, const void* source2, SIZE_T length);
// Whether the two blocks hold the same bytes: a compiler intrinsic, as on the
// target, so a small fixed-size compare costs a few instructions and no call.
inline bool RtlEqualMemory(const void* source1, const void* source2, SIZE_T length)
{
    return __builtin_memcmp(source1, source2, length) == 0;
}

// ---- Execution level ---------------------------------------------------------
#define PASSIVE_LEVEL  0
#define LOW_LEVEL      0
#define APC_LEVEL      1
#define DISPATCH_LEVEL 2
// The level the device's interrupt service routine runs at.
#define DEVICE_LEVEL   5
#define PROFILE_LEVEL  27
#define HIGH_LEVEL     31

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
void KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();

// Stops the system (as the verifier would) when called above APC_LEVEL.
void PlatformCheckPagedCode(const char* function);
#define PAGED_CODE() PlatformCheckPagedCode(__func__)

// ---- Bug checks --------------------------------------------------------------
[[noreturn]] void KeBugCheckEx(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2,
                               ULONG_PTR parameter3, ULONG_PTR parameter4);
[[noreturn]] void KeBugCheck(ULONG bugCheckCode);

// ---- Interlocked operations and barriers -------------------------------------
inline LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) { return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAdd(LONG volatile* target, LONG value) { return __atomic_add_fetch(target, value, __ATOMIC_SEQ_CST); }
inline LONG InterlockedOr(LONG volatile* target, LONG value) { return __atomic_fetch_or(target, value, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAnd(LONG volatile* target, LONG value) { return __atomic_fetch_and(target, value, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONG64 InterlockedIncrement64(LONG64 volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedDecrement64(LONG64 volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedExchange64(LONG64 volatile* target, LONG64 value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedAdd64(LONG64 volatile* target, LONG64 value) { return __atomic_add_fetch(target, value, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* target, LONG64 value) { return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* target, LONG64 exchange, LONG64 comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
// Single reads and writes that are never torn or merged, without a fence: for
// values that another processor writes, where no ordering is needed.
inline ULONG ReadULongNoFence(const volatile ULONG* source) { return __atomic_load_n(source, __ATOMIC_RELAXED); }
inline void WriteULongNoFence(volatile ULONG* destination, ULONG value)
{
    __atomic_store_n(destination, value, __ATOMIC_RELAXED);
}
inline ULONG64 ReadULong64NoFence(const volatile ULONG64* source) { return __atomic_load_n(source, __ATOMIC_RELAXED); }
inline void WriteULong64NoFence(volatile ULONG64* destination, ULONG64 value)
{
    __atomic_store_n(destination, value, __ATOMIC_RELAXED);
}
#if defined(__SANITIZE_THREAD__)
#define PLATFORM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_THREAD_SANITIZER 1
#endif
#endif
#ifdef PLATFORM_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
namespace platform::dma {
extern char g_coherence;
}
// ThreadSanitizer does not see fences: the full barrier also orders this
// processor with the device's DMA accesses (Platform/WdfDma.cpp), as it does
// on the bus, and with nothing else.
inline void KeMemoryBarrier()
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __tsan_acquire(&platform::dma::g_coherence);
    __tsan_release(&platform::dma::g_coherence);
}
#else
inline void KeMemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
#endif
#define MemoryBarrier() KeMemoryBarrier()

// Reads that keep every later read and write after them (acquire), as the
// platform's ReadAcquire family: for a word that another processor, or the
// device, writes after what it guards. On the 64-bit targets a plain load
// (x64) or a load-acquire (ARM64), never a full barrier.
inline LONG ReadAcquire(const volatile LONG* source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
inline LONG ReadNoFence(const volatile LONG* source) { return __atomic_load_n(source, __ATOMIC_RELAXED); }
inline PVOID ReadPointerAcquire(PVOID const volatile* source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
inline void WritePointerRelease(PVOID volatile* destination, PVOID value)
{
    __atomic_store_n(destination, value, __ATOMIC_RELEASE);
}
// The same for a 32-bit word that the device writes back into DMA memory
// last (a descriptor's status): what it wrote before is read after it.
#ifdef PLATFORM_THREAD_SANITIZER
// ThreadSanitizer does not see the bus: the read takes the device's side of
// DMA coherence, as the full barrier does.
inline ULONG ReadULongAcquire(const volatile ULONG* source)
{
    const ULONG value = __atomic_load_n(source, __ATOMIC_ACQUIRE);
    __tsan_acquire(&platform::dma::g_coherence);
    return value;
}
#else
inline ULONG ReadULongAcquire(const volatile ULONG* source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
#endif

// The lowest set bit of `mask` in `index`; FALSE (index undefined) when mask is 0.
inline BOOLEAN _BitScanForward(ULONG* index, ULONG mask)
{
    if (mask == 0) {
        return FALSE;
    }
    *index = static_cast<ULONG>(__builtin_ctz(mask));
    return TRUE;
}
inline void _ReadWriteBarrier() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
#define YieldProcessor() _ReadWriteBarrier()

// ---- Time ---------------------------------------------------------------------
struct TIME_FIELDS {
    CSHORT Year;          // 1601...
    CSHORT Month;         // 1..12
    CSHORT Day;           // 1..31
    CSHORT Hour;          // 0..23
    CSHORT Minute;        // 0..59
    CSHORT Second;        // 0..59
    CSHORT Milliseconds;  // 0..999
    CSHORT Weekday;       // 0..6 = Sunday..Saturday
};
using PTIME_FIELDS = TIME_FIELDS*;

// 100-ns units since 1 January 1601 (UTC).
void KeQuerySystemTime(PLARGE_INTEGER currentTime);
void KeQuerySystemTimePrecise(PLARGE_INTEGER currentTime);
void ExSystemTimeToLocalTime(PLARGE_INTEGER systemTime, PLARGE_INTEGER localTime);
void RtlTimeToTimeFields(PLARGE_INTEGER time, PTIME_FIELDS timeFields);
// 100-ns units since boot.
ULONGLONG KeQueryInterruptTime();
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency);

// The kernel's shared data page, as far as the driver reads it: the system time
// (100-ns units since 1601), readable at any level as one 64-bit value.
struct KSYSTEM_TIME {
    ULONG LowPart;
    LONG High1Time;
    LONG High2Time;
};
struct alignas(8) KUSER_SHARED_DATA {
    volatile KSYSTEM_TIME SystemTime;
};
const KUSER_SHARED_DATA* PlatformSharedUserData();
#define SharedUserData (PlatformSharedUserData())

// Busy wait: advances the virtual clock.
void KeStallExecutionProcessor(ULONG microseconds);

enum KPROCESSOR_MODE : CHAR { KernelMode = 0, UserMode = 1 };
// Negative intervals are relative, in 100-ns units. Must run at or below APC_LEVEL.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER interval);

// ---- Processors ----------------------------------------------------------------
#define ALL_PROCESSOR_GROUPS 0xFFFF
using USHORT_GROUP = USHORT;
ULONG KeQueryActiveProcessorCountEx(USHORT groupNumber);
ULONG KeGetCurrentProcessorNumberEx(void* processorNumber);

// ---- The rest of the kernel's services, one header each ------------------------------
#include "Platform/KernelDpc.h"
#include "Platform/PowerSetting.h"
#include "Platform/Register.h"
#include "Platform/Wpp.h"
#include "Platform/ZwFile.h"
