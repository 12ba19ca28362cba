/*
 * Turns a broken rule into an immediate abort. Each entry point prints a tagged message to stderr
 * and calls std::abort. Fail and StopAtBound differ only in their prefix, and KeBugCheck passes
 * zeros to KeBugCheckEx.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Verifier.h"

namespace platform::verifier {

namespace {

[[noreturn]] void Stop(const char* prefix, const char* format, va_list args)
{
    // Flushing stdout first keeps earlier output ahead of the message, since abort need not flush
    // streams.
    std::fflush(stdout);
    std::fprintf(stderr, "%s", prefix);
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Stop("VERIFIER STOP: ", format, args);
}

void StopAtBound(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Stop("TEST BOUND: ", format, args);
}

}  // namespace platform::verifier

void KeBugCheckEx(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2, ULONG_PTR parameter3,
                  ULONG_PTR parameter4)
{
    std::fflush(stdout);
    // Widening to unsigned long long makes %llX match whatever width ULONG_PTR has.
    std::fprintf(stderr, "BUGCHECK 0x%08X (0x%llX, 0x%llX, 0x%llX, 0x%llX)\n", bugCheckCode,
                 static_cast<unsigned long long>(parameter1), static_cast<unsigned long long>(parameter2),
                 static_cast<unsigned long long>(parameter3), static_cast<unsigned long long>(parameter4));
    std::fflush(stderr);
    std::abort();
}

void KeBugCheck(ULONG bugCheckCode) { KeBugCheckEx(bugCheckCode, 0, 0, 0, 0); }
