#pragma once
// The external PHY behind the MAC's MDI control register, the MAC-to-PHY
// interconnect window, the software ownership flag the PHY is shared through,
// and a link partner on the other end of the cable.
//
// MDIC (0x20): bits 0-15 data, 16-20 register, 21-25 MDIO address, 26-27
// operation (1 write, 2 read), 28 ready, 30 error. A written command clears
// ready; the transaction completes a set time later (or never, or with the
// error bit, or echoing another register, as a test asks) and sets ready, with
// the register read in bits 0-15. No PHY answers at an address other than 1 or
// 2: such a transaction completes with the error bit.
//
// One PHY answers at MDIO addresses 1 and 2. Registers 0-15 are the IEEE
// registers and are not paged. Register 31 holds the selected page in bits
// 5-15. Registers 16-30 belong to a page: through address 2 the selected page
// (pages 0-767), through address 1 page 768 when page 0 is selected, else the
// selected page (768 and above). Reaching a page through the wrong address is
// recorded as a fault.
//
// Pages 800 (wake-up) and 802 (microcode) hold their registers behind an
// address register (17) and a data register (18) of the page; every other
// register of those pages is a fault. Page 800 is open only while bit 2 of
// the port control register 769.17 is set; an access while it is closed is a
// fault and goes nowhere. Page 0 registers 16 and 17 are the extended (EMI)
// address and data registers.
//
// The ownership flag is bit 5 of 0xF00: it reads set while the firmware or
// the software holds it. Software claims it by writing the bit and owns it if
// the bit then reads set; the firmware may hold it for a time or for ever, and
// the hardware may be told never to grant it. A claim while software already
// holds the flag is a fault (two driver paths believe they own the PHY).
//
// Auto-negotiation: writing register 0 with enable (bit 12) and restart (bit
// 9) drops the link and starts a negotiation that completes a set time later
// when a partner is connected and the two share an ability: the partner's
// abilities appear in registers 5 and 10, status register 1 shows the link
// and completion, the MAC's device status register shows link, speed and
// duplex, and the link-status-change cause (0x4) is raised. A partner that
// leaves drops the link and raises the cause too.
//
// Energy-Efficient Ethernet: the extended register 0x8001 is the PHY's own EEE
// capability (bit 1 at 100 Mb/s, bit 2 at 1000 Mb/s; both after reset) and
// 0x8002 the partner's, filled when a negotiation completes and cleared when
// the partner leaves; the bus cannot write either. LPI control 772.20 and the
// vendor settings of pages 768, 769 and 772 read as last written.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DeviceModel/InterruptUnit.h"
#include "DeviceModel/RegisterWindow.h"

namespace device_model {

struct LinkAbilities {
    bool half10 = true;
    bool full10 = true;
    bool half100 = true;
    bool full100 = true;
    bool half1000 = false;
    bool full1000 = true;
    bool pause = true;
    bool asymmetricPause = true;
    // Low-power idle at these speeds.
    bool eee100 = true;
    bool eee1000 = true;
};

// How the next MDIC transactions end.
enum class MdicOutcome { Complete, NeverReady, ErrorBit, WrongRegister };

// One completed MDIC transaction as the PHY saw it.
struct PhyTransaction {
    uint32_t address;
    uint32_t reg;
    bool write;
    // Written, or returned by the read.
    uint16_t value;
};

class PhyModel final : public RegisterHook {
public:
    static constexpr uint32_t kMdic = 0x00020;
    static constexpr uint32_t kInterconnectWindow = 0x00034;
    static constexpr uint32_t kExtendedConfigurationControl = 0x00F00;
    static constexpr uint32_t kFirmwareStatus = 0x05B54;
    static constexpr uint32_t kSoftwareFlag = 1u << 5;
    static constexpr uint32_t kFirmwareAllowsReset = 1u << 6;
    static constexpr uint32_t kLinkCause = 0x4;
    static constexpr uint32_t kWakeupPage = 800;
    static constexpr uint32_t kMicrocodePage = 802;
    static constexpr uint32_t kEeeCapability = 0x8001;
    static constexpr uint32_t kPartnerEeeCapability = 0x8002;
    static constexpr uint16_t kEeeAt100 = 1u << 1;
    static constexpr uint16_t kEeeAt1000 = 1u << 2;
    // Default times, in 100-ns units of the virtual clock.
    static constexpr uint64_t kDefaultMdicTime = 200;             // 20 us
    static constexpr uint64_t kDefaultAutoNegotiationTime = 20000000;  // 2 s
    static constexpr uint64_t kForever = ~uint64_t(0);

    PhyModel(RegisterWindow& window, InterruptUnit& interrupts);
    PhyModel(const PhyModel&) = delete;
    PhyModel& operator=(const PhyModel&) = delete;

    // ---- Test controls ---------------------------------------------------------
    void SetMdicTime(uint64_t time);
    // After `after` transactions that complete, the next `count` end as
    // `outcome`, then they complete again.
    void SetMdicOutcome(MdicOutcome outcome, uint32_t count = ~0u, uint32_t after = 0);
    // The firmware holds the ownership flag for `duration` from now (kForever: for good; 0: lets go).
    void FirmwareHoldsOwnership(uint64_t duration);
    // Software claims are not granted while false.
    void SetOwnershipGranted(bool granted);
    // Every MDIC transaction without the software holding the flag is a fault.
    void SetOwnershipRequired(bool required);
    void SetFirmwareAllowsReset(bool allowed);
    void SetAutoNegotiationTime(uint64_t time);
    // The partner plugs in: with auto-negotiation enabled a negotiation starts.
    void ConnectPartner(const LinkAbilities& abilities = LinkAbilities());
    void DisconnectPartner();

    // ---- Low power -------------------------------------------------------------
    // The device's low-power state (the host sleeps, the MAC is powered down):
    // then the PHY alone watches the wire, answers for the host and decides on
    // a wake. This one flag is the state for everything the model does asleep.
    void SetLowPower(bool lowPower) { m_lowPower = lowPower; }
    bool IsLowPower() const { return m_lowPower; }
    // Called after every change of the link (up or down); empty to stop.
    void SetLinkChangeListener(std::function<void()> listener) { m_linkChangeListener = std::move(listener); }

    // ---- Back door -----------------------------------------------------------------
    uint16_t Get(uint32_t page, uint32_t reg);
    void Set(uint32_t page, uint32_t reg, uint16_t value);
    // A register of page 800 or 802 behind the address and data registers.
    uint16_t GetIndirect(uint32_t page, uint32_t index);
    void SetIndirect(uint32_t page, uint32_t index, uint16_t value);
    uint16_t GetEmi(uint32_t address);
    void SetEmi(uint32_t address, uint16_t value);
    uint16_t GetInterconnect(uint32_t offset);
    void SetInterconnect(uint32_t offset, uint16_t value);
    uint32_t SelectedPage();
    bool SoftwareOwnsFlag();
    bool LinkUp();
    std::vector<std::string> Faults();
    std::vector<PhyTransaction> Transactions();
    void ClearTransactions();
    uint32_t AutoNegotiationRestarts();

    // ---- Bus side ----------------------------------------------------------------------
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

private:
    void WriteMdic(uint32_t command);
    void CompleteMdic(uint64_t generation);
    uint16_t Transfer(uint32_t address, uint32_t reg, bool write, uint16_t value, bool& answered);
    uint16_t IeeeRead(uint32_t reg);
    void IeeeWrite(uint32_t reg, uint16_t value);
    uint16_t PagedAccess(uint32_t page, uint32_t reg, bool write, uint16_t value);
    bool FlagHeldByFirmware();
    void StartAutoNegotiation();
    void CompleteAutoNegotiation(uint64_t generation);
    void SetLink(bool up, uint32_t speed, bool fullDuplex);
    void Fault(const std::string& what);

    RegisterWindow& m_window;
    InterruptUnit& m_interrupts;

    uint32_t m_mdic = 0;
    bool m_mdicBusy = false;
    uint32_t m_pendingCommand = 0;
    // How the pending transaction ends (its completion captures only what
    // fits a function's own storage, so scheduling it allocates nothing).
    MdicOutcome m_pendingOutcome = MdicOutcome::Complete;
    uint64_t m_mdicGeneration = 0;
    uint64_t m_mdicTime = kDefaultMdicTime;
    MdicOutcome m_outcome = MdicOutcome::Complete;
    uint32_t m_outcomeCount = 0;
    uint32_t m_outcomeAfter = 0;

    uint32_t m_extendedConfiguration = 0;
    bool m_softwareOwns = false;
    uint64_t m_firmwareHoldsUntil = 0;
    bool m_granted = true;
    bool m_ownershipRequired = false;

    uint32_t m_interconnectWindow = 0;
    std::map<uint32_t, uint16_t> m_interconnect;

    uint16_t m_ieee[16] = {};
    uint32_t m_page = 0;
    std::map<uint64_t, uint16_t> m_paged;
    std::map<uint64_t, uint16_t> m_indirect;
    uint16_t m_indirectAddress[2] = {};  // pages 800 and 802
    std::map<uint32_t, uint16_t> m_emi;
    bool m_linkLatchedDown = true;

    bool m_partnerConnected = false;
    LinkAbilities m_partner;
    uint64_t m_autoNegotiationTime = kDefaultAutoNegotiationTime;
    uint64_t m_autoNegotiationGeneration = 0;
    bool m_linkUp = false;
    uint32_t m_restarts = 0;

    std::vector<std::string> m_faults;
    std::vector<PhyTransaction> m_transactions;
    std::atomic<bool> m_lowPower{false};
    std::function<void()> m_linkChangeListener;
};

}  // namespace device_model
