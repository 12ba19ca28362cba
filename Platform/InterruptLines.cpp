// Interrupt lines: which sources drive which line.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Internal/ShortList.h"
#include "Platform/Testing/InterruptLines.h"
#include "Platform/Testing/Verifier.h"

namespace platform::interrupts {

namespace {

struct LineTable {
    std::mutex lock;
    std::map<uint32_t, std::vector<LineSource*>> lines;
};

LineTable& Table()
{
    static LineTable* table = new LineTable();
    return *table;
}

}  // namespace

void AttachLine(uint32_t line, LineSource& source)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().lines[line].push_back(&source);
}

void DetachLine(uint32_t line, LineSource& source)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto it = Table().lines.find(line);
    if (it == Table().lines.end() || std::find(it->second.begin(), it->second.end(), &source) == it->second.end()) {
        platform::verifier::Fail("DetachLine: the source is not attached to line %u", line);
    }
    it->second.erase(std::find(it->second.begin(), it->second.end(), &source));
    if (it->second.empty()) {
        Table().lines.erase(it);
    }
}

bool IsLineAsserted(uint32_t line)
{
    // Asked once the lock is released: a source's answer runs the model's
    // due work, which may attach or detach sources.
    ShortList<LineSource*, 4> sources;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        auto it = Table().lines.find(line);
        if (it == Table().lines.end()) {
            return false;
        }
        for (LineSource* source : it->second) {
            sources.Add(source);
        }
    }
    for (LineSource* source : sources) {
        if (source->IsLineAsserted()) {
            return true;
        }
    }
    return false;
}

}  // namespace platform::interrupts
