#pragma once
// Test controls of the interrupt lines: the device model attaches its line here,
// and the platform's interrupt objects service it while it is asserted.
#include <cstdint>

namespace platform::interrupts {

// What drives a line (the device model's interrupt unit).
class LineSource {
public:
    virtual bool IsLineAsserted() = 0;

protected:
    ~LineSource() = default;
};

// The line an interrupt object is connected to when its resources name none.
inline constexpr uint32_t kDefaultLine = 0;

// Several sources on one line share it: the line is asserted while any is.
void AttachLine(uint32_t line, LineSource& source);
void DetachLine(uint32_t line, LineSource& source);
bool IsLineAsserted(uint32_t line);

}  // namespace platform::interrupts
