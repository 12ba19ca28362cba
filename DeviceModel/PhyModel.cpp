/*
 * Models the PHY behind the MAC's MDIC register, the interconnect window and the extended
 * configuration control register. Test and back-door methods take the window's recursive mutex. An
 * MDIC write latches the command and schedules its completion after m_mdicTime. The completion
 * decodes the command and calls Transfer, which routes to the clause 22 registers, the page
 * select, or paged, indirect and EMI storage. Auto-negotiation is scheduled the same way, and
 * generation counters turn any superseded scheduled callback into a no-op. SetLink mirrors the
 * link into the device status register and raises the link cause, while driver misuse is recorded
 * as fault text rather than stopping the model.
 */
#include "DeviceModel/PhyModel.h"

#include <cstdio>

#include "DeviceModel/Registers.h"
#include "Platform/Testing/Clock.h"

namespace device_model {

namespace {

// MDIC layout as decoded below: data in bits 0-15, register in 16-20, PHY address in 21-25,
// operation in 26-27, ready in bit 28 and error in bit 30.
constexpr uint32_t kMdicReady = 1u << 28;
constexpr uint32_t kMdicError = 1u << 30;
constexpr uint32_t kMdicRegisterShift = 16;
constexpr uint32_t kMdicAddressShift = 21;
constexpr uint32_t kMdicOperationShift = 26;
constexpr uint32_t kOperationWrite = 1;
constexpr uint32_t kOperationRead = 2;

constexpr uint32_t kInterconnectReadEnable = 1u << 21;

// IEEE 802.3 clause 22 registers.
constexpr uint32_t kControl = 0;
constexpr uint32_t kStatus = 1;
constexpr uint32_t kAdvertisement = 4;
constexpr uint32_t kPartnerAbility = 5;
constexpr uint32_t kGigabitControl = 9;
constexpr uint32_t kGigabitStatus = 10;
constexpr uint32_t kExtendedStatus = 15;
constexpr uint16_t kControlReset = 1u << 15;
constexpr uint16_t kControlAutoNegotiationEnable = 1u << 12;
constexpr uint16_t kControlRestartAutoNegotiation = 1u << 9;
constexpr uint16_t kControlDefault = 0x1140;
// Extended capability, auto-negotiation ability, preamble suppression,
// extended status and the four 10/100 abilities.
constexpr uint16_t kStatusAbilities = 0x7949;
constexpr uint16_t kStatusLink = 1u << 2;
constexpr uint16_t kStatusAutoNegotiationComplete = 1u << 5;
constexpr uint16_t kAdvertisementDefault = 0x01E1;
constexpr uint16_t kGigabitControlDefault = 0x0300;
constexpr uint16_t kExtendedStatusDefault = 0x3000;

// Bit 2 of page 769 register 17 gates the wakeup page. Pages from 768 up are reached through MDIO
// address 1, the rest through address 2.
constexpr uint32_t kPortControlPage = 769;
constexpr uint32_t kPortControlRegister = 17;
constexpr uint16_t kPortControlWakeupAccess = 1u << 2;
constexpr uint32_t kIndirectAddressRegister = 17;
constexpr uint32_t kIndirectDataRegister = 18;
constexpr uint32_t kEmiAddressRegister = 16;
constexpr uint32_t kEmiDataRegister = 17;
constexpr uint32_t kFirstPageOfAddressOne = 768;

constexpr uint32_t kStatusFullDuplex = 1u << 0;
constexpr uint32_t kStatusLinkUp = 1u << 1;
constexpr uint32_t kStatusSpeed100 = 1u << 6;
constexpr uint32_t kStatusSpeed1000 = 1u << 7;

// The page goes in the upper 32 bits and the register or index in the lower, so page 769 register
// 17 becomes 0x30100000011.
uint64_t Key(uint32_t page, uint32_t reg) { return (uint64_t(page) << 32) | reg; }

// Formats up to two unsigned values into a 160-byte buffer; snprintf truncates longer text.
std::string Text(const char* format, uint32_t a, uint32_t b = 0)
{
    char buffer[160];
    std::snprintf(buffer, sizeof(buffer), format, a, b);
    return buffer;
}

}  // namespace

PhyModel::PhyModel(RegisterWindow& window, InterruptUnit& interrupts) : m_window(window), m_interrupts(interrupts)
{
    // Power-up values of the stored clause 22 registers. The status register is built on each read
    // rather than stored.
    m_ieee[kControl] = kControlDefault;
    m_ieee[kAdvertisement] = kAdvertisementDefault;
    m_ieee[kGigabitControl] = kGigabitControlDefault;
    m_ieee[kExtendedStatus] = kExtendedStatusDefault;
    // The PHY's own EEE ability is fixed: PagedAccess refuses writes to it and to the partner's.
    m_emi[kEeeCapability] = kEeeAt100 | kEeeAt1000;
    // Accesses to these three offsets are answered by Read and Write below.
    for (uint32_t offset : {kMdic, kInterconnectWindow, kExtendedConfigurationControl}) {
        m_window.Attach(offset, *this);
    }
    m_window.Define(kFirmwareStatus, RegisterDefinition::ReadOnly(kFirmwareAllowsReset));
}

// ---- Test controls ---------------------------------------------------------------

void PhyModel::SetMdicTime(uint64_t time)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_mdicTime = time;
}

void PhyModel::SetMdicOutcome(MdicOutcome outcome, uint32_t count, uint32_t after)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_outcome = outcome;
    m_outcomeCount = count;
    m_outcomeAfter = after;
}

void PhyModel::FirmwareHoldsOwnership(uint64_t duration)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    // kForever holds the flag indefinitely. Any other duration runs from the current clock time,
    // so a duration of 0 releases the flag at once.
    m_firmwareHoldsUntil = duration == kForever ? kForever : platform::clock::Now() + duration;
}

void PhyModel::SetOwnershipGranted(bool granted)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_granted = granted;
}

void PhyModel::SetOwnershipRequired(bool required)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_ownershipRequired = required;
}

void PhyModel::SetFirmwareAllowsReset(bool allowed)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    const uint32_t value = m_window.Peek(kFirmwareStatus);
    m_window.Poke(kFirmwareStatus, allowed ? (value | kFirmwareAllowsReset) : (value & ~kFirmwareAllowsReset));
}

void PhyModel::SetAutoNegotiationTime(uint64_t time)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_autoNegotiationTime = time;
}

void PhyModel::ConnectPartner(const LinkAbilities& abilities)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_partnerConnected = true;
    m_partner = abilities;
    // Negotiation starts only if control enables it. Otherwise the link stays down until the
    // driver enables it and sets restart, or resets.
    if ((m_ieee[kControl] & kControlAutoNegotiationEnable) != 0) {
        StartAutoNegotiation();
    }
}

void PhyModel::DisconnectPartner()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_partnerConnected = false;
    // The generation bump cancels a negotiation still scheduled, and the partner's abilities are
    // erased before the link drops.
    ++m_autoNegotiationGeneration;
    m_ieee[kPartnerAbility] = 0;
    m_ieee[kGigabitStatus] = 0;
    m_emi[kPartnerEeeCapability] = 0;
    SetLink(false, 0, false);
}

// ---- Back door ---------------------------------------------------------------------

uint16_t PhyModel::Get(uint32_t page, uint32_t reg)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    // Due scheduled work runs first, so the back door sees finished MDIC and negotiation results.
    m_window.RunDue();
    if (reg < 16) {
        // Registers 0-15 and 31 ignore the page argument. Unlike a status read over MDIO, this one
        // leaves the latched-low link bit alone.
        return reg == kStatus ? uint16_t(kStatusAbilities | (m_linkUp ? kStatusLink | kStatusAutoNegotiationComplete : 0))
                              : m_ieee[reg];
    }
    if (reg == 31) {
        return uint16_t(m_page << 5);
    }
    auto it = m_paged.find(Key(page, reg));
    return it == m_paged.end() ? 0 : it->second;
}

// Stores directly, with no reset, negotiation or read-only rules. A status value stored here is
// never returned, because status is built on read.
void PhyModel::Set(uint32_t page, uint32_t reg, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    if (reg < 16) {
        m_ieee[reg] = value;
    } else {
        m_paged[Key(page, reg)] = value;
    }
}

uint16_t PhyModel::GetIndirect(uint32_t page, uint32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    auto it = m_indirect.find(Key(page, index));
    return it == m_indirect.end() ? 0 : it->second;
}

void PhyModel::SetIndirect(uint32_t page, uint32_t index, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_indirect[Key(page, index)] = value;
}

uint16_t PhyModel::GetEmi(uint32_t address)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    auto it = m_emi.find(address);
    return it == m_emi.end() ? 0 : it->second;
}

void PhyModel::SetEmi(uint32_t address, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_emi[address] = value;
}

uint16_t PhyModel::GetInterconnect(uint32_t offset)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    // Indexed by the low five bits, matching the register field the window decodes.
    auto it = m_interconnect.find(offset & 0x1F);
    return it == m_interconnect.end() ? 0 : it->second;
}

void PhyModel::SetInterconnect(uint32_t offset, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_interconnect[offset & 0x1F] = value;
}

uint32_t PhyModel::SelectedPage()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_page;
}

bool PhyModel::SoftwareOwnsFlag()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_softwareOwns;
}

bool PhyModel::LinkUp()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_window.RunDue();
    return m_linkUp;
}

std::vector<std::string> PhyModel::Faults()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_faults;
}

std::vector<PhyTransaction> PhyModel::Transactions()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_window.RunDue();
    return m_transactions;
}

void PhyModel::ClearTransactions()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_transactions.clear();
}

uint32_t PhyModel::AutoNegotiationRestarts()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_restarts;
}

// ---- Bus side ------------------------------------------------------------------------

uint32_t PhyModel::Read(uint32_t offset)
{
    // The software flag reads set while software owns it or firmware holds it, so a read alone
    // cannot tell the two apart.
    switch (offset) {
    case kMdic:
        return m_mdic;
    case kInterconnectWindow:
        return m_interconnectWindow;
    case kExtendedConfigurationControl:
        return (m_extendedConfiguration & ~kSoftwareFlag) |
               ((m_softwareOwns || FlagHeldByFirmware()) ? kSoftwareFlag : 0);
    default:
        return 0;
    }
}

void PhyModel::Write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case kMdic:
        WriteMdic(value);
        break;
    case kInterconnectWindow: {
        // Bits 16-20 select the register. With read enable set, the low 16 bits are replaced by
        // the stored value (0 if never written); otherwise the low 16 bits are stored and the
        // whole value echoed.
        const uint32_t reg = (value >> 16) & 0x1F;
        if ((value & kInterconnectReadEnable) != 0) {
            auto it = m_interconnect.find(reg);
            m_interconnectWindow = (value & 0xFFFF0000) | (it == m_interconnect.end() ? 0 : it->second);
        } else {
            m_interconnect[reg] = uint16_t(value & 0xFFFF);
            m_interconnectWindow = value;
        }
        break;
    }
    case kExtendedConfigurationControl:
        // The flag is never stored in m_extendedConfiguration; ownership lives in m_softwareOwns.
        // Clearing the bit releases ownership. Setting it takes ownership only while firmware is
        // not holding the flag and grants are on, and otherwise the claim is ignored.
        m_extendedConfiguration = value & ~kSoftwareFlag;
        if ((value & kSoftwareFlag) == 0) {
            m_softwareOwns = false;
        } else if (!FlagHeldByFirmware() && m_granted) {
            if (m_softwareOwns) {
                Fault("the ownership flag was claimed while software already held it");
            }
            m_softwareOwns = true;
        }
        break;
    default:
        break;
    }
}

bool PhyModel::FlagHeldByFirmware()
{
    return m_firmwareHoldsUntil == kForever || platform::clock::Now() < m_firmwareHoldsUntil;
}

void PhyModel::WriteMdic(uint32_t command)
{
    // A second command before the first completes is recorded as a fault but still replaces it.
    // The generation bump below makes the earlier completion a no-op.
    if (m_mdicBusy) {
        Fault("MDIC was written while a transaction was in progress");
    }
    MdicOutcome outcome = MdicOutcome::Complete;
    // The first `after` commands complete normally, then the next `count` get the chosen outcome,
    // and a count of ~0u never runs out. For example, ErrorBit with count 1 and after 2 lets
    // commands 1 and 2 complete, fails command 3, and completes command 4.
    if (m_outcomeAfter != 0) {
        --m_outcomeAfter;
    } else if (m_outcomeCount != 0) {
        outcome = m_outcome;
        if (m_outcomeCount != ~0u) {
            --m_outcomeCount;
        }
    }
    m_pendingCommand = command;
    m_pendingOutcome = outcome;
    // Ready and error clear at once, so the driver polls ready until the scheduled completion sets
    // it. NeverReady schedules nothing, so ready stays clear until another command.
    m_mdic = command & ~(kMdicReady | kMdicError);
    m_mdicBusy = true;
    const uint64_t generation = ++m_mdicGeneration;
    if (outcome == MdicOutcome::NeverReady) {
        return;
    }
    m_window.ScheduleAfter(m_mdicTime, [this, generation] {
        if (generation != m_mdicGeneration) {
            return;
        }
        const uint32_t command = m_pendingCommand;
        const MdicOutcome outcome = m_pendingOutcome;
        const uint32_t reg = (command >> kMdicRegisterShift) & 0x1F;
        const uint32_t address = (command >> kMdicAddressShift) & 0x1F;
        const uint32_t operation = (command >> kMdicOperationShift) & 0x3;
        m_mdicBusy = false;
        // Keeps the command's register, address and operation fields (bits 16-27) and drops the
        // old data.
        uint32_t result = command & 0x0FFF0000;
        // An injected error, or an operation other than read or write, completes with ready and
        // error set and touches no PHY register.
        if (outcome == MdicOutcome::ErrorBit || (operation != kOperationRead && operation != kOperationWrite)) {
            m_mdic = result | kMdicReady | kMdicError;
            return;
        }
        // Access without the ownership flag is only recorded; the transfer still happens.
        if (m_ownershipRequired && !m_softwareOwns) {
            Fault(Text("MDIC reached register %u at address %u without the ownership flag", reg, address));
        }
        bool answered = true;
        const bool write = operation == kOperationWrite;
        const uint16_t data = Transfer(address, reg, write, uint16_t(command & 0xFFFF), answered);
        // No PHY answered the address: error is set and nothing is logged.
        if (!answered) {
            m_mdic = result | kMdicReady | kMdicError;
            return;
        }
        m_transactions.push_back(PhyTransaction{address, reg, write, data});
        // Bit 16 is flipped, so the reported register differs from the one accessed in its lowest
        // bit (register 2 reads back as 3), while the data are real.
        if (outcome == MdicOutcome::WrongRegister) {
            result ^= 1u << kMdicRegisterShift;
        }
        m_mdic = result | data | kMdicReady;
    });
}

uint16_t PhyModel::Transfer(uint32_t address, uint32_t reg, bool write, uint16_t value, bool& answered)
{
    // Only PHY addresses 1 and 2 respond.
    if (address != 1 && address != 2) {
        answered = false;
        return 0;
    }
    // The page sits in bits 5-15, so writing 0x6020 selects page 769 and a read returns the page
    // shifted left by 5.
    if (reg == 31) {
        if (write) {
            m_page = (value >> 5) & 0x7FF;
            return value;
        }
        return uint16_t(m_page << 5);
    }
    if (reg < 16) {
        if (write) {
            IeeeWrite(reg, value);
            return value;
        }
        return IeeeRead(reg);
    }
    uint32_t page = m_page;
    // Page 769 through address 2 and page 5 through address 1 are both faults that read 0. Page 0
    // through address 1 is taken as page 768.
    if (address == 2 && page >= kFirstPageOfAddressOne) {
        Fault(Text("page %u was reached through MDIO address 2 (register %u)", page, reg));
        return 0;
    }
    if (address == 1) {
        page = page == 0 ? kFirstPageOfAddressOne : page;
        if (page < kFirstPageOfAddressOne) {
            Fault(Text("page %u was reached through MDIO address 1 (register %u)", page, reg));
            return 0;
        }
    }
    return PagedAccess(page, reg, write, value);
}

uint16_t PhyModel::PagedAccess(uint32_t page, uint32_t reg, bool write, uint16_t value)
{
    // These two pages are reached only through address register 17 and data register 18, each page
    // keeping its own address. The wakeup page also needs the port-control enable bit on page 769.
    if (page == kWakeupPage || page == kMicrocodePage) {
        if (page == kWakeupPage && (m_paged[Key(kPortControlPage, kPortControlRegister)] & kPortControlWakeupAccess) == 0) {
            Fault(Text("page %u register %u was accessed while port control closed the page", page, reg));
            return 0;
        }
        uint16_t& address = m_indirectAddress[page == kWakeupPage ? 0 : 1];
        if (reg == kIndirectAddressRegister) {
            if (write) {
                address = value;
            }
            return address;
        }
        if (reg == kIndirectDataRegister) {
            // Data accesses use the slot named by the page's current address. The address is not
            // advanced, so repeated accesses hit the same slot.
            uint16_t& slot = m_indirect[Key(page, address)];
            if (write) {
                slot = value;
            }
            return slot;
        }
        Fault(Text("page %u register %u is reached only through its address and data registers", page, reg));
        return 0;
    }
    // On page 0, register 17 reaches EMI storage at the address held in page 0 register 16. Writes
    // to the two EEE capability addresses are ignored.
    if (page == 0 && reg == kEmiDataRegister) {
        const uint16_t emiAddress = m_paged[Key(0, kEmiAddressRegister)];
        uint16_t& slot = m_emi[emiAddress];
        if (write && emiAddress != kEeeCapability && emiAddress != kPartnerEeeCapability) {
            slot = value;
        }
        return slot;
    }
    // Any other page and register is plain storage that reads 0 until written.
    uint16_t& slot = m_paged[Key(page, reg)];
    if (write) {
        slot = value;
    }
    return slot;
}

uint16_t PhyModel::IeeeRead(uint32_t reg)
{
    if (reg != kStatus) {
        return m_ieee[reg];
    }
    // The link bit latches low: a link that went down reads down once.
    const bool link = m_linkUp && !m_linkLatchedDown;
    // Reading clears the latch, so a link that dropped and came back reads down once, then up on
    // the next read. Negotiation-complete follows the live link.
    m_linkLatchedDown = false;
    return uint16_t(kStatusAbilities | (link ? kStatusLink : 0) | (m_linkUp ? kStatusAutoNegotiationComplete : 0));
}

void PhyModel::IeeeWrite(uint32_t reg, uint16_t value)
{
    switch (reg) {
    case kStatus:
    case kPartnerAbility:
    case 6:
    case kGigabitStatus:
    case kExtendedStatus:
        return;  // read only
    case kControl:
        // Reset restores control, advertisement and gigabit control to their defaults and restarts
        // negotiation, ignoring the rest of the written value.
        if ((value & kControlReset) != 0) {
            m_ieee[kControl] = kControlDefault;
            m_ieee[kAdvertisement] = kAdvertisementDefault;
            m_ieee[kGigabitControl] = kGigabitControlDefault;
            StartAutoNegotiation();
            return;
        }
        // Restart is never stored, so it always reads back 0.
        m_ieee[kControl] = uint16_t(value & ~kControlRestartAutoNegotiation);
        // Turning negotiation off cancels any pending completion and drops the link. With it on,
        // only the restart bit starts a new negotiation, so rewriting control otherwise leaves the
        // link as it is.
        if ((value & kControlAutoNegotiationEnable) == 0) {
            ++m_autoNegotiationGeneration;
            SetLink(false, 0, false);
        } else if ((value & kControlRestartAutoNegotiation) != 0) {
            StartAutoNegotiation();
        }
        return;
    default:
        m_ieee[reg] = value;
        return;
    }
}

void PhyModel::StartAutoNegotiation()
{
    // Each start counts as a restart, including those from reset and ConnectPartner. The link
    // drops at once and comes up only after m_autoNegotiationTime, and only if a partner is
    // connected.
    ++m_restarts;
    const uint64_t generation = ++m_autoNegotiationGeneration;
    SetLink(false, 0, false);
    if (!m_partnerConnected) {
        return;
    }
    m_window.ScheduleAfter(m_autoNegotiationTime, [this, generation] { CompleteAutoNegotiation(generation); });
}

void PhyModel::CompleteAutoNegotiation(uint64_t generation)
{
    // This completion does nothing if a later start or stop, a disconnect, or disabling
    // negotiation happened since it was scheduled.
    if (generation != m_autoNegotiationGeneration || !m_partnerConnected ||
        (m_ieee[kControl] & kControlAutoNegotiationEnable) == 0) {
        return;
    }
    const LinkAbilities& p = m_partner;
    // The partner's abilities are published in registers 5 and 10, and its EEE ability in EMI
    // storage, before a mode is chosen.
    m_ieee[kPartnerAbility] = uint16_t(0x4001 | (p.half10 << 5) | (p.full10 << 6) | (p.half100 << 7) |
                                       (p.full100 << 8) | (p.pause << 10) | (p.asymmetricPause << 11));
    m_ieee[kGigabitStatus] = uint16_t((p.half1000 << 10) | (p.full1000 << 11));
    m_emi[kPartnerEeeCapability] = uint16_t((p.eee100 ? kEeeAt100 : 0) | (p.eee1000 ? kEeeAt1000 : 0));
    const uint16_t advertised = m_ieee[kAdvertisement];
    const uint16_t gigabit = m_ieee[kGigabitControl];
    struct Choice {
        bool shared;
        uint32_t speed;
        bool full;
    };
    // The first mode both sides share wins, in the order 1000 full, 1000 half, 100 full, 100 half,
    // 10 full, 10 half. With all six abilities advertised and a partner offering only full100 and
    // half10, the link comes up at 100 full; with nothing shared it stays down.
    const Choice choices[] = {
        {(gigabit & 0x0200) != 0 && p.full1000, 1000, true}, {(gigabit & 0x0100) != 0 && p.half1000, 1000, false},
        {(advertised & 0x0100) != 0 && p.full100, 100, true}, {(advertised & 0x0080) != 0 && p.half100, 100, false},
        {(advertised & 0x0040) != 0 && p.full10, 10, true},   {(advertised & 0x0020) != 0 && p.half10, 10, false},
    };
    for (const Choice& choice : choices) {
        if (choice.shared) {
            SetLink(true, choice.speed, choice.full);
            return;
        }
    }
}

void PhyModel::SetLink(bool up, uint32_t speed, bool fullDuplex)
{
    // The interrupt cause and listener fire only when up or down changes.
    const bool changed = up != m_linkUp;
    m_linkUp = up;
    if (!up) {
        m_linkLatchedDown = true;
    }
    // Only the duplex, link and speed bits of the device status register are rewritten; the others
    // are kept. At 10 Mb/s neither speed bit is set.
    uint32_t status = m_window.Peek(registers::kDeviceStatus) &
                      ~(kStatusFullDuplex | kStatusLinkUp | kStatusSpeed100 | kStatusSpeed1000);
    if (up) {
        status |= kStatusLinkUp | (fullDuplex ? kStatusFullDuplex : 0) |
                  (speed == 1000 ? kStatusSpeed1000 : speed == 100 ? kStatusSpeed100 : 0);
    }
    m_window.Poke(registers::kDeviceStatus, status);
    if (changed) {
        m_interrupts.RaiseCauses(kLinkCause);
        if (m_linkChangeListener) {
            m_linkChangeListener();
        }
    }
}

// Faults accumulate for tests to read through Faults(); nothing stops the model.
void PhyModel::Fault(const std::string& what) { m_faults.push_back(what); }

}  // namespace device_model
