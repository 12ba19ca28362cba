/*
 * Builds the whole device model from its options and ties it to the platform. The register window
 * is built first because the units take it by reference; then come the rings and engines and the
 * device end of the wire, and last the interrupt line and configuration space. The destructor
 * undoes the platform, listener and wire attachments before the members are destroyed. Surprise
 * removal records the DMA count, so later transfers are measured from that point.
 */
#include "DeviceModel/Controller.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Verifier.h"

namespace device_model {

Controller::Controller(const ControllerOptions& options)
    : m_window(options.busAddress),
      m_interrupts(m_window),
      m_phy(m_window, m_interrupts),
      m_config(options.vendorId, options.deviceId, options.busAddress),
      m_interruptLine(options.interruptLine)
{
    m_window.Define(registers::kDeviceStatus, RegisterDefinition::ReadOnly());
    m_window.DefineRange(registers::kFirstStatistic, registers::kLastStatistic, RegisterDefinition::ClearOnRead());
    options.nvm.LoadReceiveAddress(m_window);
    // Each transmit engine gets its own ring and the shared wire. The receive rings share one
    // engine, which is built after this loop once every receive ring exists.
    for (uint32_t i = 0; i < registers::kRingsPerDirection; ++i) {
        m_transmitRings[i] = std::make_unique<DescriptorRing>(m_window, DescriptorRing::Direction::Transmit, i);
        m_receiveRings[i] = std::make_unique<DescriptorRing>(m_window, DescriptorRing::Direction::Receive, i);
        m_transmitters[i] = std::make_unique<TransmitEngine>(m_window, m_interrupts, *m_transmitRings[i], m_wire);
    }
    // The receive engine takes a plain array of ring pointers, so the raw pointers are gathered
    // here while the unique_ptrs keep ownership.
    DescriptorRing* receiveRings[registers::kRingsPerDirection];
    for (uint32_t i = 0; i < registers::kRingsPerDirection; ++i) {
        receiveRings[i] = m_receiveRings[i].get();
    }
    m_receiveEngine = std::make_unique<ReceiveEngine>(m_window, m_deviceControl, m_interrupts, receiveRings);
    m_wire.Attach(WireSide::Device, m_receiveEngine.get());
    m_partnerPort = std::make_unique<PartnerPort>(m_wire, m_linkPartner, *m_receiveEngine);
    m_proxyResponder = std::make_unique<ProxyResponder>(m_phy, m_wire);
    m_wakeUnit = std::make_unique<PhyWakeUnit>(m_phy, m_wire, m_config);
    // Power state 3 puts the PHY into low power and state 0 wakes it; any other state leaves it as
    // it is. The lambda captures this, which is why the destructor clears it.
    m_config.SetPowerStateListener([this](uint8_t state) {
        if (state == 3) {
            m_phy.SetLowPower(true);
        } else if (state == 0) {
            m_phy.SetLowPower(false);
        }
    });
    // Once these run, the platform can reach the units, so they are attached only after every unit
    // is built.
    platform::interrupts::AttachLine(m_interruptLine, m_interrupts);
    platform::pci::AttachConfigSpace(m_config);
}

Controller::~Controller()
{
    // The listener is reset and the platform attachments removed first, then the units that hold
    // the wire. The wire's device end is detached before the member receive engine is destroyed.
    platform::pci::DetachConfigSpace(m_config);
    m_config.SetPowerStateListener({});
    platform::interrupts::DetachLine(m_interruptLine, m_interrupts);
    m_wakeUnit.reset();
    m_proxyResponder.reset();
    m_partnerPort.reset();
    m_wire.Attach(WireSide::Device, nullptr);
}

DescriptorRing& Controller::TransmitRing(uint32_t index)
{
    if (index >= registers::kRingsPerDirection) {
        std::fprintf(stderr, "device model: there is no transmit ring %u\n", index);
        std::abort();
    }
    return *m_transmitRings[index];
}

TransmitEngine& Controller::Transmitter(uint32_t index)
{
    // Called only for its bounds check, which aborts on a bad index; both ring arrays share that
    // bound.
    TransmitRing(index);
    return *m_transmitters[index];
}

DescriptorRing& Controller::ReceiveRing(uint32_t index)
{
    if (index >= registers::kRingsPerDirection) {
        std::fprintf(stderr, "device model: there is no receive ring %u\n", index);
        std::abort();
    }
    return *m_receiveRings[index];
}

void Controller::SurpriseRemove()
{
    // A second removal does nothing, so the DMA count taken at the first one stands.
    if (m_window.IsRemoved()) {
        return;
    }
    m_dmaAccessesAtRemoval = platform::dma::DeviceAccessCount();
    m_window.SurpriseRemove();
    m_config.SurpriseRemove();
}

void Controller::SurpriseRemoveBeforeAccess(uint64_t count, std::function<void()> atRemoval,
                                            uint64_t accessesAfterRemoval)
{
    // Example: with 40 accesses made and count 1, removal is 41, so the hook runs just before the
    // next access.
    const uint64_t removal = m_window.AccessCount() + count;
    m_window.RunBeforeAccess(removal, [this, removal, atRemoval, accessesAfterRemoval](uint32_t) {
        SurpriseRemove();
        if (atRemoval) {
            atRemoval();
        }
        // Armed from inside the first hook, this second bound is counted from the removal point,
        // not from the original call.
        m_window.RunBeforeAccess(removal + accessesAfterRemoval, [accessesAfterRemoval](uint32_t offset) {
            platform::verifier::StopAtBound("%llu register accesses since the surprise removal, the last at 0x%05X: "
                                            "a loop polls the removed device without end",
                                            static_cast<unsigned long long>(accessesAfterRemoval), offset);
        });
    });
}

uint64_t Controller::DmaAccessesSinceRemoval()
{
    // Before any removal this reports 0, not the total since start.
    return m_window.IsRemoved() ? platform::dma::DeviceAccessCount() - m_dmaAccessesAtRemoval : 0;
}

}  // namespace device_model
