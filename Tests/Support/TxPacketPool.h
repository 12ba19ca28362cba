#pragma once
// The transmit packets of one advance after another, in storage kept from
// advance to advance: a packet made in a place an earlier advance's packet
// had takes over its buffers, a packet sent again is the same one, and an
// ignored packet is one the pool holds, so that traffic of large sends
// allocates only for the first advances (under AddressSanitizer each fresh
// 64 KiB buffer costs more than the packet's whole way to the wire). It
// iterates over the advance's packets, in order, as a container does.
#include <cstddef>
#include <deque>
#include <vector>

#include "Platform/Testing/NetAdapter.h"

namespace testing_support {

class TxPacketPool {
public:
    TxPacketPool() { m_ignored.ignore = true; }
    TxPacketPool(const TxPacketPool&) = delete;
    TxPacketPool& operator=(const TxPacketPool&) = delete;

    // A new advance: its packets take the places from the first.
    void Clear()
    {
        m_made = 0;
        m_order.clear();
    }
    // The advance's next packet, in a place of its own as an earlier packet left it: the caller makes it whole.
    platform::netadapter::TxPacket& Next()
    {
        if (m_made == m_places.size()) {
            m_places.emplace_back();
        }
        platform::netadapter::TxPacket& packet = m_places[m_made++];
        m_order.push_back(&packet);
        return packet;
    }
    // The packet before (there is one) sent again.
    void Repeat() { m_order.push_back(m_order.back()); }
    // An ignored packet next.
    void AddIgnored() { m_order.push_back(&m_ignored); }

    class Iterator {
    public:
        explicit Iterator(const platform::netadapter::TxPacket* const* at) : m_at(at) {}
        const platform::netadapter::TxPacket& operator*() const { return **m_at; }
        Iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        const platform::netadapter::TxPacket* const* m_at;
    };
    size_t size() const { return m_order.size(); }
    Iterator begin() const { return Iterator(m_order.data()); }
    Iterator end() const { return Iterator(m_order.data() + m_order.size()); }
    const platform::netadapter::TxPacket& back() const { return *m_order.back(); }

private:
    // Never moved once made: the advance's order points at them.
    std::deque<platform::netadapter::TxPacket> m_places;
    size_t m_made = 0;
    platform::netadapter::TxPacket m_ignored;
    std::vector<const platform::netadapter::TxPacket*> m_order;
};

}  // namespace testing_support
