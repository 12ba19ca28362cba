#pragma once
// The PHY's proxy engine: while the device is in its low-power state it
// answers, on the host's behalf, IPv4 ARP requests and IPv6 neighbour
// solicitations for the addresses programmed into the wake-up page (800),
// with the receive address programmed there. It listens at the device's end of
// the wire and sends its answers from there; the MAC never sees either frame.
//
// Wake-up page registers it acts on (P.R is register R of page P):
//   800.70 proxy control: bit 0 proxy mode on, bit 1 microcode written,
//          bit 5 ARP answering, bit 6 NS answering; bit 15 reads set from
//          power-up (the engine is ready to be programmed).
//   800.72 proxy control 2: bit 14 NS answering (with 800.70 bit 6).
//   800.64 address-valid bits: bit 1 IPv4 address 0, bit 7 - n IPv6 address n.
//   800.82, 800.83 IPv4 address 0; 800.(88 + 8n + k) bytes 2k and 2k + 1 of
//          IPv6 address n (n = 0 to 3). Each register holds two address
//          bytes, the lower-numbered one in bits 0-7.
//   800.16 to 800.18 receive address 0 (bytes 0-1, 2-3, 4-5); 800.19 bit 15
//          marks it valid. Without a valid receive address nothing is answered.
//
// Answers: for an ARP request (broadcast or to the receive address) whose
// target is IPv4 address 0, an ARP reply from the receive address to the
// requester; for a neighbour solicitation (hop limit 255, to the target or its
// solicited-node group, and to the receive address or a 33:33 group) whose
// target is a valid IPv6 address, a solicited neighbour advertisement with
// the target link-layer address option, to the soliciting node (to all nodes,
// unsolicited, when the solicitation came from the unspecified address).
#include <atomic>
#include <cstdint>
#include <vector>

#include "DeviceModel/PhyModel.h"
#include "DeviceModel/Wire.h"

namespace device_model {

class ProxyResponder final : public FrameSink {
public:
    static constexpr uint32_t kProxyControl = 70;
    static constexpr uint32_t kProxyControl2 = 72;
    static constexpr uint32_t kAddressValid = 64;
    static constexpr uint32_t kIpv4Address = 82;
    static constexpr uint32_t kFirstIpv6Address = 88;
    static constexpr uint32_t kReceiveAddress = 16;
    static constexpr uint32_t kIpv6Addresses = 4;
    static constexpr uint16_t kProxyModeOn = 1u << 0;
    static constexpr uint16_t kMicrocodeWritten = 1u << 1;
    static constexpr uint16_t kArpAnswering = 1u << 5;
    static constexpr uint16_t kNsAnswering = 1u << 6;
    static constexpr uint16_t kNsAnswering2 = 1u << 14;
    static constexpr uint16_t kProxyReady = 1u << 15;
    static constexpr uint16_t kIpv4Valid = 1u << 1;
    static constexpr uint16_t kReceiveAddressValid = 1u << 15;

    // Listens at the device's end of `wire` for its lifetime.
    ProxyResponder(PhyModel& phy, Wire& wire);
    ~ProxyResponder() override;
    ProxyResponder(const ProxyResponder&) = delete;
    ProxyResponder& operator=(const ProxyResponder&) = delete;

    // How many requests it answered.
    uint32_t ArpReplies() const { return m_arpReplies; }
    uint32_t NeighbourAdvertisements() const { return m_neighbourAdvertisements; }

    void FrameArrived(const WireFrame& frame) override;

private:
    struct Programmed {
        bool arp = false;
        bool ns = false;
        uint8_t mac[6] = {};
        bool ipv4Valid = false;
        uint8_t ipv4[4] = {};
        bool ipv6Valid[kIpv6Addresses] = {};
        uint8_t ipv6[kIpv6Addresses][16] = {};
    };

    bool ReadProgrammed(Programmed& programmed);
    void AnswerArp(const Programmed& programmed, const std::vector<uint8_t>& frame);
    void AnswerSolicitation(const Programmed& programmed, const std::vector<uint8_t>& frame);

    PhyModel& m_phy;
    Wire& m_wire;
    std::atomic<uint32_t> m_arpReplies{0};
    std::atomic<uint32_t> m_neighbourAdvertisements{0};
};

}  // namespace device_model
