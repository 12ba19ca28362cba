#pragma once
// The PHY's wake logic: while the device is in its low-power state the PHY
// alone watches the wire and decides, from its wake-up page (800), whether a
// frame or a link change wakes the system. A wake latches the sources that
// matched into the wake-up status registers, which the driver reads back in
// D0, and asks the PCI function to signal PME (only while PME is enabled).
//
// Wake-up page registers it acts on (P.R is register R of page P):
//   800.1 wake-up control: bit 1 wake enabled (nothing wakes without it);
//         bits 14, 15 enable flexible filters 6 and 7.
//   800.2 wake-up filter control: bit 0 link status change, 1 magic packet,
//         2 unicast (to receive address 0), 3 multicast (hashed into the
//         multicast table), 4 broadcast; bits 12-15 enable flexible filters
//         0-3, bits 9, 10 filters 4 and 5.
//   800.76, 800.78, 800.80 filter control 2-4: bits 0-7 enable flexible
//         filters 8-15, 16-23, 24-31.
//   800.16 to 800.19 receive address 0 (bytes 0-1, 2-3, 4-5; 800.19 bit 15
//         valid): the magic packet's address and the unicast destination.
//   800.(128 + 2i), 800.(129 + 2i) multicast table word i (bits 0-15,
//         16-31): a multicast destination whose hash ((byte 4 >> 6) | (byte
//         5 << 2)) & 0x3FF names a set bit (word hash >> 5, bit hash & 31).
//   Flexible filter i: pattern byte n in register 4096 + 256 * (i / 4) +
//         (i % 2) + 2n, mask byte m in 3072 + 32 * (i / 4) + (i % 2) + 2m,
//         in the upper byte lane when bit 1 of i is set. A frame matches when
//         every pattern byte whose mask bit is set (bit k of mask byte m for
//         byte 8m + k of 128) equals the frame's byte there; the frame must
//         reach every such byte. A filter without a mask bit matches nothing.
//   Wake-up status, latched at the wake: 800.3 bit 0 link change, 1 magic
//         packet, 2-4 unicast, multicast, broadcast, 12-15 flexible filters
//         0-3, 8-11 filters 4-7; 800.77, 800.79, 800.81 bits 0-7 filters
//         8-15, 16-23, 24-31. A wake latches only into an all-zero status;
//         the driver clears it by writing the registers.
// A magic packet is six bytes 0xFF followed by sixteen copies of receive
// address 0, anywhere in the frame.
#include <atomic>
#include <cstdint>
#include <vector>

#include "DeviceModel/PciConfigSpace.h"
#include "DeviceModel/PhyModel.h"
#include "DeviceModel/Wire.h"

namespace device_model {

class PhyWakeUnit final : public FrameSink {
public:
    static constexpr uint32_t kWakeUpControl = 1;
    static constexpr uint32_t kFilterControl = 2;
    static constexpr uint32_t kWakeUpStatus = 3;
    static constexpr uint32_t kFilterControl2 = 76;
    static constexpr uint32_t kWakeUpStatus2 = 77;
    static constexpr uint32_t kReceiveAddress = 16;
    static constexpr uint32_t kMulticastTable = 128;
    static constexpr uint32_t kFlexValueTable = 4096;
    static constexpr uint32_t kFlexValueBlock = 256;
    static constexpr uint32_t kFlexMaskTable = 3072;
    static constexpr uint32_t kFlexMaskBlock = 32;
    static constexpr uint32_t kFlexibleFilters = 32;
    static constexpr uint32_t kFlexibleFilterSize = 128;
    static constexpr uint16_t kWakeEnabled = 1u << 1;
    static constexpr uint16_t kLinkStatusChange = 1u << 0;
    static constexpr uint16_t kMagicPacket = 1u << 1;
    static constexpr uint16_t kUnicast = 1u << 2;
    static constexpr uint16_t kMulticast = 1u << 3;
    static constexpr uint16_t kBroadcast = 1u << 4;

    // Listens at the device's end of `wire` and to the PHY's link for its lifetime.
    PhyWakeUnit(PhyModel& phy, Wire& wire, PciConfigSpace& config);
    ~PhyWakeUnit() override;
    PhyWakeUnit(const PhyWakeUnit&) = delete;
    PhyWakeUnit& operator=(const PhyWakeUnit&) = delete;

    // How many times it woke the system.
    uint32_t Wakes() const { return m_wakes; }

    void FrameArrived(const WireFrame& frame) override;
    // The PHY's link went up or down.
    void LinkChanged();

private:
    // The status words a frame matches (800.3 and the three of 800.77 on).
    struct Status {
        uint16_t words[4] = {};
        bool Any() const { return (words[0] | words[1] | words[2] | words[3]) != 0; }
    };

    bool Armed();
    Status Match(const std::vector<uint8_t>& frame);
    bool FlexibleFilterEnabled(uint32_t index);
    bool FlexibleFilterMatches(uint32_t index, const std::vector<uint8_t>& frame);
    void Wake(const Status& status);

    PhyModel& m_phy;
    Wire& m_wire;
    PciConfigSpace& m_config;
    std::atomic<uint32_t> m_wakes{0};
};

}  // namespace device_model
