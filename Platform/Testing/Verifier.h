#pragma once
// Loud failures: what the platform's verifier would stop the system for.
namespace platform::verifier {

// Prints "VERIFIER STOP: <message>" and aborts the process.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "TEST BOUND: <message>" and aborts the process: a loop under test went
// past the bound its test set, so it would never have ended by itself.
[[noreturn]] void StopAtBound(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::verifier
