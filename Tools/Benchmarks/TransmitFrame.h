#pragma once
// One transmit packet of a kind, as the protocol stack hands it over: the
// frame's bytes (Ethernet, IPv4 or IPv6, TCP with or without options or UDP,
// the length fields matching the frame's length, the checksum fields seeded)
// and what the packet's ring entry and extensions say of it, both as the
// transmit tests build them. The bytes are parsed back on their own and must
// agree with the layout, so a packet is what it claims to be.
#include <cstdint>
#include <vector>

#include "Platform/NetAdapterCx.h"
#include "Support/TxKinds.h"

namespace benchmarks {

class TransmitFrame {
public:
    // False when the bytes built do not read back as `kind`'s headers (printed).
    bool Build(const testing_support::TxKind& kind, ULONG length);

    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
    const NET_PACKET_LAYOUT& GetLayout() const { return m_layout; }
    const NET_PACKET_CHECKSUM& GetChecksum() const { return m_checksum; }
    UINT32 GetMss() const { return m_mss; }
    const NET_PACKET_IEEE8021Q& GetTag() const { return m_tag; }

private:
    bool ReadsBackAsLayout() const;

    std::vector<uint8_t> m_bytes;
    NET_PACKET_LAYOUT m_layout{};
    NET_PACKET_CHECKSUM m_checksum{};
    UINT32 m_mss = 0;
    NET_PACKET_IEEE8021Q m_tag{};
};

}  // namespace benchmarks
