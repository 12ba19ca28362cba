// Interrupt lines: which sources drive which line.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Internal/Interrupts.h"
#include "Platform/Internal/ShortList.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/InterruptLines.h"
#include "Platform/Testing/Verifier.h"

namespace platform::interrupts {

namespace {

// A source with what its last poll found: low from `polledAt` until
// `lowUntil` while its changes stay at `changes` (lowUntil 0: ask it again).
struct Attached {
    LineSource* source;
    uint64_t changes = 0;
    uint64_t polledAt = 0;
    uint64_t lowUntil = 0;
};

struct LineTable {
    std::mutex lock;
    std::map<uint32_t, std::vector<Attached>> lines;
};

bool IsAttached(const std::vector<Attached>& sources, const LineSource& source)
{
    return std::any_of(sources.begin(), sources.end(),
                       [&source](const Attached& attached) { return attached.source == &source; });
}

// Known low now without asking: nothing it depends on changed since it was
// found low, and the time it could rise by itself has not come (the clock
// goes back to 0 at a reset, so a time before the poll asks again too).
bool KnownLow(const Attached& attached, uint64_t now)
{
    return attached.polledAt <= now && now < attached.lowUntil && attached.source->Changes() == attached.changes;
}

LineTable& Table()
{
    static LineTable* table = new LineTable();
    return *table;
}

}  // namespace

void AttachLine(uint32_t line, LineSource& source)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().lines[line].push_back(Attached{&source});
}

void DetachLine(uint32_t line, LineSource& source)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto it = Table().lines.find(line);
    if (it == Table().lines.end() || !IsAttached(it->second, source)) {
        platform::verifier::Fail("DetachLine: the source is not attached to line %u", line);
    }
    it->second.erase(std::find_if(it->second.begin(), it->second.end(),
                                  [&source](const Attached& attached) { return attached.source == &source; }));
    if (it->second.empty()) {
        Table().lines.erase(it);
    }
}

void LinesToAsk(const uint32_t* lines, size_t count, ShortList<uint32_t, 16>& ask)
{
    const uint64_t now = platform::clock::Now();
    std::lock_guard<std::mutex> guard(Table().lock);
    for (size_t k = 0; k < count; ++k) {
        auto it = Table().lines.find(lines[k]);
        if (it != Table().lines.end() &&
            std::any_of(it->second.begin(), it->second.end(),
                        [now](const Attached& attached) { return !KnownLow(attached, now); })) {
            ask.Add(lines[k]);
        }
    }
}

bool IsLineAsserted(uint32_t line)
{
    // Asked once the lock is released: a source's answer runs the model's
    // due work, which may attach or detach sources. Each source's count of
    // changes is read before it is asked, so that a change while it answers
    // (another processor's, in the threaded mode) has it asked again.
    struct Poll {
        LineSource* source;
        uint64_t changes;
    };
    ShortList<Poll, 4> polls;
    const uint64_t now = platform::clock::Now();
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        auto it = Table().lines.find(line);
        if (it == Table().lines.end()) {
            return false;
        }
        for (const Attached& attached : it->second) {
            if (!KnownLow(attached, now)) {
                polls.Add(Poll{attached.source, attached.source->Changes()});
            }
        }
    }
    for (const Poll& poll : polls) {
        uint64_t lowUntil = 0;
        if (poll.source->PollLine(lowUntil)) {
            return true;
        }
        // Kept only while the source is still attached: it may have gone
        // (and its memory with it) while it was asked.
        std::lock_guard<std::mutex> guard(Table().lock);
        auto it = Table().lines.find(line);
        if (it == Table().lines.end()) {
            continue;
        }
        for (Attached& attached : it->second) {
            if (attached.source == poll.source) {
                attached.changes = poll.changes;
                attached.polledAt = now;
                attached.lowUntil = lowUntil;
            }
        }
    }
    return false;
}

}  // namespace platform::interrupts
