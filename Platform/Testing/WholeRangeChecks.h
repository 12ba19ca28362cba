#pragma once
// For the equipment's passes over every byte of a packet (the device's DMA
// reads, the model's CRC and ones' complement sums): AddressSanitizer checks
// the range the pass reads or writes once, whole, and the pass itself, marked
// PLATFORM_WHOLE_RANGE_CHECKED, runs without its check of each word and the
// undefined-behaviour checks of its arithmetic, which under the fuzz build
// were most of what such a pass cost. The first byte of the range that is not
// addressable is reported as the pass's read (or write) of it alone would
// be, with the block it lies beside or in; without AddressSanitizer the
// checks are nothing. PLATFORM_ADDRESS_SANITIZER says
// which build this is.
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef PLATFORM_ADDRESS_SANITIZER
// The sanitizer's own check of an access of any length, as its
// instrumentation calls it (declared as g++ has it built in), and its
// search for the first byte of a range that may not be touched.
extern "C" void __asan_loadN(void* address, long length);
extern "C" void __asan_storeN(void* address, long length);
extern "C" void* __asan_region_is_poisoned(void* address, size_t length);
#define PLATFORM_WHOLE_RANGE_CHECKED __attribute__((no_sanitize("address", "undefined")))
#else
#define PLATFORM_WHOLE_RANGE_CHECKED
#endif

namespace platform::sanitizer {

inline void CheckReadable(const void* bytes, size_t length)
{
#ifdef PLATFORM_ADDRESS_SANITIZER
    // A range checked whole is reported at its start, where the block it
    // overruns is not named: the byte at fault is.
    if (void* bad = __asan_region_is_poisoned(const_cast<void*>(bytes), length)) {
        __asan_loadN(bad, 1);
    }
#else
    (void)bytes;
    (void)length;
#endif
}

inline void CheckWritable(void* bytes, size_t length)
{
#ifdef PLATFORM_ADDRESS_SANITIZER
    if (void* bad = __asan_region_is_poisoned(bytes, length)) {
        __asan_storeN(bad, 1);
    }
#else
    (void)bytes;
    (void)length;
#endif
}

}  // namespace platform::sanitizer
