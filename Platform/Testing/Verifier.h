#pragma once
// Loud failures: what the platform's verifier would stop the system for.
namespace platform::verifier {

// Prints "VERIFIER STOP: <message>" and aborts the process.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::verifier
