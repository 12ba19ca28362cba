#pragma once
// Test controls of the interrupt lines: the device model attaches its line here,
// and the platform's interrupt objects service it while it is asserted.
#include <atomic>
#include <cstdint>

namespace platform::interrupts {

// What drives a line (the device model's interrupt unit).
//
// Every interrupt round asks every connected line, and most of a fuzz run's
// kept devices sit idle between their inputs. A source that can say when its
// line can next rise on its own (PollLine) and that counts every change of
// what its line depends on (Changed) is asked again only once that time has
// come or the count has moved; a line that rises is seen at the same round
// as if it had been asked. The others are asked every round.
class LineSource {
public:
    virtual bool IsLineAsserted() = 0;

    // IsLineAsserted, and for a line found low the virtual time (100-ns units)
    // before which it stays low unless Changes moves; 0 when it may rise at
    // any time.
    virtual bool PollLine(uint64_t& lowUntil)
    {
        lowUntil = 0;
        return IsLineAsserted();
    }
    virtual uint64_t Changes() { return m_changes.load(); }

protected:
    ~LineSource() = default;
    // What the line depends on may have changed (called after the change).
    void Changed() { m_changes.fetch_add(1); }

private:
    std::atomic<uint64_t> m_changes{0};
};

// The line an interrupt object is connected to when its resources name none.
inline constexpr uint32_t kDefaultLine = 0;

// Several sources on one line share it: the line is asserted while any is.
void AttachLine(uint32_t line, LineSource& source);
void DetachLine(uint32_t line, LineSource& source);
bool IsLineAsserted(uint32_t line);

}  // namespace platform::interrupts
