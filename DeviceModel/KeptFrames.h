#pragma once
// Frames kept in order, as the wire and the link partner keep what crossed
// the link, in storage that outlives them: once forgotten, a frame's place
// and its byte buffer take the next frame kept, so a list emptied between
// bursts of traffic allocates nothing once it has held its largest burst (a
// large send cut into frames would otherwise cost an allocation a frame).
// Not locked: the owner's lock guards it.
#include <cstddef>
#include <cstring>
#include <vector>

#include "DeviceModel/WireFrame.h"

namespace device_model {

class KeptFrames {
public:
    // Keeps a copy of the frame.
    void Keep(const WireFrame& frame)
    {
        if (m_count == m_slots.size()) {
            m_slots.push_back(frame);
        } else {
            WireFrame& slot = m_slots[m_count];
            slot.from = frame.from;
            slot.time = frame.time;
            // Copied, not assigned from the range: that is a memmove, which
            // AddressSanitizer carries out a byte at a time.
            slot.bytes.resize(frame.bytes.size());
            if (!frame.bytes.empty()) {
                std::memcpy(slot.bytes.data(), frame.bytes.data(), frame.bytes.size());
            }
        }
        ++m_count;
    }

    // Every frame kept since the last Forget, copied, in order.
    std::vector<WireFrame> Copy() const { return std::vector<WireFrame>(m_slots.begin(), m_slots.begin() + m_count); }

    // Those sent from one side.
    std::vector<WireFrame> CopyFrom(WireSide side) const
    {
        std::vector<WireFrame> frames;
        for (size_t k = 0; k < m_count; ++k) {
            if (m_slots[k].from == side) {
                frames.push_back(m_slots[k]);
            }
        }
        return frames;
    }

    size_t Count() const { return m_count; }
    void Forget() { m_count = 0; }

private:
    // The first m_count are the frames kept; the rest hold buffers for the next.
    std::vector<WireFrame> m_slots;
    size_t m_count = 0;
};

}  // namespace device_model
