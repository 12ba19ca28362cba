#pragma once
// The function's PCI configuration space (4 KiB) as the bus driver reads and
// writes it: a type-0 header with BAR 0 at the register window's bus address
// and a capability list (power management, MSI, PCI Express).
//
// Bus reads and writes return the number of bytes transferred, as the bus
// interface's GetBusData / SetBusData do. The identity fields, the capability
// pointer and each capability's id and next pointer are read-only to writes.
// A test may shorten the next reads, edit the bytes directly (to build any
// capability list, a looping one included), and see every bus read made.
//
// The power-management capability's control and status register (capability
// + 4): bits 0-1 the power state (0 D0, 3 D3), bit 8 PME enable, bit 15 PME
// status (write 1 to clear). A write that changes the power state tells the
// power-state listener; the device sets PME status by SignalPme, only while
// PME is enabled.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Platform/Testing/Pci.h"

namespace device_model {

class PciConfigSpace : public platform::pci::ConfigSpaceSource {
public:
    static constexpr uint32_t kSize = 4096;
    static constexpr uint8_t kCapabilityPointer = 0x34;
    static constexpr uint8_t kPowerManagementId = 0x01;
    static constexpr uint8_t kMsiId = 0x05;
    static constexpr uint8_t kPciExpressId = 0x10;

    struct BusRead {
        uint32_t offset;
        uint32_t length;
    };

    PciConfigSpace(uint16_t vendorId, uint16_t deviceId, uint64_t bar0BusAddress);

    // ---- Bus side ----------------------------------------------------------------
    uint32_t Read(void* buffer, uint32_t offset, uint32_t length) override;
    uint32_t Write(const void* buffer, uint32_t offset, uint32_t length) override;

    // ---- Test controls ---------------------------------------------------------------
    // The next `reads` bus reads return at most `bytes` bytes.
    void ShortenNextReads(uint32_t reads, uint32_t bytes);
    // Reads return all ones (the full length) and writes are dropped.
    void SurpriseRemove();
    std::vector<BusRead> Reads();
    void ClearReads();

    // Back door, no side effects (little-endian).
    uint8_t Get8(uint32_t offset) const;
    uint16_t Get16(uint32_t offset) const;
    uint32_t Get32(uint32_t offset) const;
    void Set8(uint32_t offset, uint8_t value);
    void Set16(uint32_t offset, uint16_t value);
    void Set32(uint32_t offset, uint32_t value);
    // Appends a capability at `offset` to the end of the list; its body is zero.
    void AddCapability(uint8_t offset, uint8_t id);
    // Drops every capability (pointer 0, list bit in the status register clear).
    void ClearCapabilities();

    // ---- Device side ----------------------------------------------------------------
    // Called, with the new state (0 to 3), after a bus write changed it.
    void SetPowerStateListener(std::function<void(uint8_t)> listener);
    uint8_t PowerState() const;
    bool PmeEnabled() const;
    bool PmeStatus() const;
    // The device asks to be woken: PME status is set when PME is enabled.
    void SignalPme();

private:
    bool IsWritable(uint32_t offset) const;
    // The offset of the power-management control register, or 0.
    uint32_t PowerControlOffset() const;
    // Without the lock (the caller holds it).
    uint16_t Raw16(uint32_t offset) const;
    void SetRaw16(uint32_t offset, uint16_t value);

    mutable std::mutex m_lock;

    uint8_t m_bytes[kSize] = {};
    std::vector<uint8_t> m_capabilityOffsets;
    std::vector<BusRead> m_reads;
    uint32_t m_shortReads = 0;
    uint32_t m_shortReadBytes = 0;
    bool m_removed = false;
    std::function<void(uint8_t)> m_powerStateListener;
};

}  // namespace device_model
