#pragma once
// For the equipment's passes over every byte of a packet (the device's DMA
// reads, the model's CRC and ones' complement sums): AddressSanitizer checks
// the range the pass reads or writes once, whole, and the pass itself, marked
// PLATFORM_WHOLE_RANGE_CHECKED, runs without its check of each word and the
// undefined-behaviour checks of its arithmetic, which under the fuzz build
// were most of what such a pass cost. A byte of the range that is not
// addressable is reported as an access of that size would be; without
// AddressSanitizer the checks are nothing. PLATFORM_ADDRESS_SANITIZER says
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
// instrumentation calls it (declared as g++ has it built in).
extern "C" void __asan_loadN(void* address, long length);
extern "C" void __asan_storeN(void* address, long length);
#define PLATFORM_WHOLE_RANGE_CHECKED __attribute__((no_sanitize("address", "undefined")))
#else
#define PLATFORM_WHOLE_RANGE_CHECKED
#endif

namespace platform::sanitizer {

inline void CheckReadable(const void* bytes, size_t length)
{
#ifdef PLATFORM_ADDRESS_SANITIZER
    __asan_loadN(const_cast<void*>(bytes), static_cast<long>(length));
#else
    (void)bytes;
    (void)length;
#endif
}

inline void CheckWritable(void* bytes, size_t length)
{
#ifdef PLATFORM_ADDRESS_SANITIZER
    __asan_storeN(bytes, static_cast<long>(length));
#else
    (void)bytes;
    (void)length;
#endif
}

}  // namespace platform::sanitizer
