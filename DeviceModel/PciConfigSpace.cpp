/*
 * Models a function's configuration bytes behind one mutex. The constructor fills a type-0 header
 * and chains three capabilities. Bus-side Read and Write apply the read-only mask and the
 * short-read and removal controls, and Write also handles the power-management control register.
 * Back-door Get and Set bypass the mask, the read log and the power handling. Capability offsets
 * are remembered in the order added, and IsWritable and PowerControlOffset consult that list
 * rather than following pointers in the bytes. So a list built by direct edits changes neither
 * which bytes are writable nor where power control is found.
 */
#include "DeviceModel/PciConfigSpace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace device_model {

namespace {

constexpr uint32_t kCommand = 0x04;
constexpr uint32_t kStatus = 0x06;
constexpr uint16_t kStatusCapabilitiesList = 0x0010;
constexpr uint32_t kBar0 = 0x10;
constexpr uint32_t kPowerControl = 4;  // from the power-management capability
constexpr uint16_t kPowerStateMask = 0x0003;
constexpr uint16_t kPmeEnable = 0x0100;
constexpr uint16_t kPmeStatus = 0x8000;

// Aborts the process on an offset past the 4 KiB space. Only the back-door accessors call it; bus
// accesses clamp instead.
void CheckRange(uint32_t offset, uint32_t width)
{
    if (offset + width > PciConfigSpace::kSize) {
        std::fprintf(stderr, "device model: configuration offset 0x%X is outside the space\n", offset);
        std::abort();
    }
}

}  // namespace

PciConfigSpace::PciConfigSpace(uint16_t vendorId, uint16_t deviceId, uint64_t bar0BusAddress)
{
    Set16(0x00, vendorId);
    Set16(0x02, deviceId);
    Set16(kCommand, 0x0006);  // memory space and bus mastering enabled by the platform
    Set8(0x08, 0x00);         // revision
    Set8(0x0A, 0x00);         // sub-class: Ethernet
    Set8(0x0B, 0x02);         // class: network controller
    // An address above 4 GiB needs a 64-bit memory BAR: type bits 1-2 set to 10b (the 0x4), with
    // the upper half in the next dword. A lower address leaves a 32-bit BAR with those bits zero.
    if (bar0BusAddress > 0xFFFFFFFFull) {
        Set32(kBar0, static_cast<uint32_t>(bar0BusAddress) | 0x4);  // 64-bit memory BAR
        Set32(kBar0 + 4, static_cast<uint32_t>(bar0BusAddress >> 32));
    } else {
        Set32(kBar0, static_cast<uint32_t>(bar0BusAddress));
    }
    Set16(0x2C, vendorId);  // subsystem vendor
    Set16(0x2E, deviceId);  // subsystem
    Set8(0x3D, 0x01);       // interrupt pin A
    // The platform's maximum snoop and no-snoop latencies, in the encoded form.
    Set16(0xA8, 0x1003);
    Set16(0xAA, 0x1003);
    // Each call links the next, so the list runs power management at 0xC8, MSI at 0xD0, then PCI
    // Express at 0xE0, whose next pointer stays 0.
    AddCapability(0xC8, kPowerManagementId);
    AddCapability(0xD0, kMsiId);
    AddCapability(0xE0, kPciExpressId);
}

uint32_t PciConfigSpace::Read(void* buffer, uint32_t offset, uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Every bus read is logged with the length asked for, not the length transferred, including
    // one past the end or against a removed device.
    m_reads.push_back(BusRead{offset, length});
    if (offset >= kSize) {
        return 0;
    }
    // Reads are clamped to the space. For example, offset 4090 with length 16 returns 6 bytes.
    uint32_t count = std::min(length, kSize - offset);
    // A pending short read uses up one count whether or not it actually shortens the read. With
    // ShortenNextReads(2, 1), the next two reads return 1 byte each.
    if (m_shortReads != 0) {
        --m_shortReads;
        count = std::min(count, m_shortReadBytes);
    }
    // A removed device fills the transferred bytes with all ones, as a read from a missing
    // function returns.
    if (m_removed) {
        std::memset(buffer, 0xFF, count);
    } else {
        std::memcpy(buffer, m_bytes + offset, count);
    }
    return count;
}

uint32_t PciConfigSpace::Write(const void* buffer, uint32_t offset, uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (offset >= kSize) {
        return 0;
    }
    const uint32_t count = std::min(length, kSize - offset);
    // Writes to a removed device report full success while changing nothing.
    if (m_removed) {
        return count;
    }
    // The power register is read before the bytes change, so the power state and PME status can be
    // compared with their prior values afterwards.
    const uint32_t powerControl = PowerControlOffset();
    const uint16_t powerBefore = powerControl != 0 ? Raw16(powerControl) : 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // Bytes are written one at a time, so a write spanning read-only and writable bytes changes
    // only the writable ones. The returned count is still the whole clamped length.
    for (uint32_t i = 0; i < count; ++i) {
        if (IsWritable(offset + i)) {
            m_bytes[offset + i] = bytes[i];
        }
    }
    // Only writes touching one of the power register's two bytes get the PME and power-state
    // handling. With the capability at 0xC8 the register is 0xCC-0xCD: a dword write at 0xC8
    // (0xC8-0xCB) returns here, and one at 0xCC does not.
    if (powerControl == 0 || offset > powerControl + 1 || offset + count <= powerControl) {
        return count;
    }
    // PME status is cleared by writing it as 1 and never set by the bus.
    uint16_t power = Raw16(powerControl);
    // The byte loop copied the written PME status bit as is, so the bit is rebuilt: a written 1
    // clears it, and otherwise the value from before the write is restored.
    const bool clearStatus = (power & kPmeStatus) != 0;
    power = static_cast<uint16_t>((power & ~kPmeStatus) | (clearStatus ? 0 : (powerBefore & kPmeStatus)));
    SetRaw16(powerControl, power);
    // Only a change in bits 0-1 notifies the listener; rewriting the same state does not.
    const uint8_t state = static_cast<uint8_t>(power & kPowerStateMask);
    if (state != (powerBefore & kPowerStateMask) && m_powerStateListener) {
        // The listener is copied and the lock released around the call, so the listener may call
        // back into this object (PowerState, SignalPme) without deadlock. The lock is retaken
        // because the guard still unlocks it on return.
        auto listener = m_powerStateListener;
        m_lock.unlock();
        listener(state);
        m_lock.lock();
    }
    return count;
}

uint16_t PciConfigSpace::Raw16(uint32_t offset) const
{
    return uint16_t(m_bytes[offset] | (m_bytes[offset + 1] << 8));
}

void PciConfigSpace::SetRaw16(uint32_t offset, uint16_t value)
{
    m_bytes[offset] = uint8_t(value);
    m_bytes[offset + 1] = uint8_t(value >> 8);
}

uint32_t PciConfigSpace::PowerControlOffset() const
{
    // Finds power management by checking the id byte at each recorded capability offset, in order.
    // The result 0 means none, and can never be a real register because capabilities start at
    // 0x40.
    for (uint8_t capability : m_capabilityOffsets) {
        if (m_bytes[capability] == kPowerManagementId) {
            return capability + kPowerControl;
        }
    }
    return 0;
}

void PciConfigSpace::SetPowerStateListener(std::function<void(uint8_t)> listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_powerStateListener = std::move(listener);
}

uint8_t PciConfigSpace::PowerState() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t powerControl = PowerControlOffset();
    // Without a power-management capability the function reports state 0, D0.
    return powerControl != 0 ? static_cast<uint8_t>(Raw16(powerControl) & kPowerStateMask) : 0;
}

bool PciConfigSpace::PmeEnabled() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t powerControl = PowerControlOffset();
    return powerControl != 0 && (Raw16(powerControl) & kPmeEnable) != 0;
}

bool PciConfigSpace::PmeStatus() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t powerControl = PowerControlOffset();
    return powerControl != 0 && (Raw16(powerControl) & kPmeStatus) != 0;
}

void PciConfigSpace::SignalPme()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t powerControl = PowerControlOffset();
    // With PME disabled, the request is dropped and status is left as it was; nothing is held for
    // later.
    if (powerControl != 0 && (Raw16(powerControl) & kPmeEnable) != 0) {
        SetRaw16(powerControl, static_cast<uint16_t>(Raw16(powerControl) | kPmeStatus));
    }
}

bool PciConfigSpace::IsWritable(uint32_t offset) const
{
    // Identity, status, class, header type, BARs and the capability pointer.
    if (offset < 0x04 || (offset >= kStatus && offset < 0x0C) || offset == 0x0E ||
        (offset >= kBar0 && offset < 0x28) || (offset >= 0x2C && offset < 0x30) || offset == kCapabilityPointer) {
        return false;
    }
    // Beyond the header fields above, each capability's id byte and next-pointer byte are
    // read-only; its body is writable.
    for (uint8_t capability : m_capabilityOffsets) {
        if (offset == capability || offset == capability + 1u) {
            return false;
        }
    }
    return true;
}

void PciConfigSpace::ShortenNextReads(uint32_t reads, uint32_t bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A later call replaces the pending count rather than adding to it, and reads of 0 turns
    // shortening off.
    m_shortReads = reads;
    m_shortReadBytes = bytes;
}

void PciConfigSpace::SurpriseRemove()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_removed = true;
}

std::vector<PciConfigSpace::BusRead> PciConfigSpace::Reads()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reads;
}

void PciConfigSpace::ClearReads()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_reads.clear();
}

uint8_t PciConfigSpace::Get8(uint32_t offset) const
{
    CheckRange(offset, 1);
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bytes[offset];
}

// Built from Get8, so each byte is range-checked and locked separately rather than read as one
// snapshot.
uint16_t PciConfigSpace::Get16(uint32_t offset) const { return uint16_t(Get8(offset) | (Get8(offset + 1) << 8)); }

uint32_t PciConfigSpace::Get32(uint32_t offset) const
{
    return uint32_t(Get16(offset)) | (uint32_t(Get16(offset + 2)) << 16);
}

void PciConfigSpace::Set8(uint32_t offset, uint8_t value)
{
    CheckRange(offset, 1);
    std::lock_guard<std::mutex> guard(m_lock);
    m_bytes[offset] = value;
}

void PciConfigSpace::Set16(uint32_t offset, uint16_t value)
{
    Set8(offset, uint8_t(value));
    Set8(offset + 1, uint8_t(value >> 8));
}

void PciConfigSpace::Set32(uint32_t offset, uint32_t value)
{
    Set16(offset, uint16_t(value));
    Set16(offset + 2, uint16_t(value >> 16));
}

void PciConfigSpace::AddCapability(uint8_t offset, uint8_t id)
{
    // Capabilities must be dword-aligned and lie in 0x40-0xFC; anything else aborts the process.
    if (offset < 0x40 || offset > 0xFC || (offset & 3) != 0) {
        std::fprintf(stderr, "device model: capability offset 0x%X is not in the capability area\n", offset);
        std::abort();
    }
    Set8(offset, id);
    Set8(offset + 1, 0);
    std::lock_guard<std::mutex> guard(m_lock);
    // The first capability hangs off the header pointer and sets the status capabilities bit. Each
    // later one is linked from the previous capability's next byte, so adding 0x50 after the
    // constructor's three writes 0x50 into 0xE1.
    if (m_capabilityOffsets.empty()) {
        m_bytes[kCapabilityPointer] = offset;
        m_bytes[kStatus] |= kStatusCapabilitiesList;
    } else {
        m_bytes[m_capabilityOffsets.back() + 1u] = offset;
    }
    m_capabilityOffsets.push_back(offset);
}

// Only the pointer, the status bit and the offset list are cleared. The old capability bytes stay
// in the space, unlinked and now writable, and power handling stops because no power-management
// offset is found.
void PciConfigSpace::ClearCapabilities()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bytes[kCapabilityPointer] = 0;
    m_bytes[kStatus] &= uint8_t(~kStatusCapabilitiesList);
    m_capabilityOffsets.clear();
}

}  // namespace device_model
