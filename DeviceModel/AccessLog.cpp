/*
 * Keeps an in-order list of register accesses and answers each query by scanning every entry from
 * the start. Record appends only while recording is enabled, so queries see nothing from a span
 * when it was off.
 */
#include "DeviceModel/AccessLog.h"

namespace device_model {

void AccessLog::Record(uint32_t offset, uint32_t value, AccessKind kind)
{
    // While disabled, the access is dropped outright rather than held for later.
    if (m_enabled) {
        m_entries.push_back(RegisterAccess{offset, value, kind});
    }
}

void AccessLog::Clear() { m_entries.clear(); }

void AccessLog::SetEnabled(bool enabled) { m_enabled = enabled; }

std::vector<uint32_t> AccessLog::WritesTo(uint32_t offset) const
{
    std::vector<uint32_t> values;
    for (const RegisterAccess& access : m_entries) {
        if (access.kind == AccessKind::Write && access.offset == offset) {
            values.push_back(access.value);
        }
    }
    return values;
}

size_t AccessLog::CountReads(uint32_t offset) const
{
    size_t count = 0;
    for (const RegisterAccess& access : m_entries) {
        // The comparison yields 0 or 1, so adding it counts the matches.
        count += access.kind == AccessKind::Read && access.offset == offset;
    }
    return count;
}

size_t AccessLog::CountWrites(uint32_t offset) const
{
    size_t count = 0;
    for (const RegisterAccess& access : m_entries) {
        count += access.kind == AccessKind::Write && access.offset == offset;
    }
    return count;
}

bool AccessLog::Touched(uint32_t offset) const
{
    for (const RegisterAccess& access : m_entries) {
        // Either kind counts, so a read alone marks the register touched.
        if (access.offset == offset) {
            return true;
        }
    }
    return false;
}

}  // namespace device_model
