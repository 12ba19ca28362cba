#pragma once
// The controller as a test sees it: its register window, interrupt unit,
// descriptor rings and PCI configuration space, wired to the platform (the
// window to the register routines and MmMapIoSpaceEx, the interrupt unit to an
// interrupt line, the configuration space to the PCI bus).
//
// Register map: the device status register is read-only (a test sets it with
// Registers().Poke); the statistics registers clear when read; the interrupt
// registers and the ring heads and tails have their own units; every other
// register reads as last written.
//
// The receive rings' DMA is the receive engine, which takes the frames the
// link partner sends over the wire; each transmit ring has its DMA engine,
// which puts the frames on the wire. Their seam is DescriptorRing::SetEngine.
#include <cstdint>
#include <functional>
#include <memory>

#include "DeviceModel/AccessLog.h"
#include "DeviceModel/DescriptorRing.h"
#include "DeviceModel/DeviceControl.h"
#include "DeviceModel/InterruptUnit.h"
#include "DeviceModel/LinkPartner.h"
#include "DeviceModel/NvmImage.h"
#include "DeviceModel/PartnerPort.h"
#include "DeviceModel/PciConfigSpace.h"
#include "DeviceModel/PhyModel.h"
#include "DeviceModel/PhyWakeUnit.h"
#include "DeviceModel/ProxyResponder.h"
#include "DeviceModel/ReceiveEngine.h"
#include "DeviceModel/RegisterWindow.h"
#include "DeviceModel/Registers.h"
#include "DeviceModel/TransmitEngine.h"
#include "DeviceModel/Wire.h"
#include "Platform/Testing/InterruptLines.h"

namespace device_model {

struct ControllerOptions {
    uint64_t busAddress = RegisterWindow::kDefaultBusAddress;
    uint32_t interruptLine = platform::interrupts::kDefaultLine;
    uint16_t vendorId = 0xF00D;
    uint16_t deviceId = 0x0001;
    // What the controller loads at power-up (its station address).
    NvmImage nvm;
};

class Controller {
public:
    explicit Controller(const ControllerOptions& options = ControllerOptions());
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    RegisterWindow& Registers() { return m_window; }
    InterruptUnit& Interrupts() { return m_interrupts; }
    // The PHY behind MDIC, the ownership flag and the link partner.
    PhyModel& Phy() { return m_phy; }
    DescriptorRing& TransmitRing(uint32_t index);
    DescriptorRing& ReceiveRing(uint32_t index);
    // The DMA engine of transmit ring `index`: what it did and its test controls.
    TransmitEngine& Transmitter(uint32_t index);
    PciConfigSpace& Config() { return m_config; }
    AccessLog& Log() { return m_window.Log(); }
    // The Ethernet wire at the controller's port: what it sent and received.
    Wire& NetworkWire() { return m_wire; }
    // The station at the far end of the wire.
    LinkPartner& Partner() { return m_linkPartner; }
    // The PHY's ARP and neighbour-solicitation answering while the device sleeps.
    ProxyResponder& Proxy() { return *m_proxyResponder; }
    // The PHY's wake logic while the device sleeps.
    PhyWakeUnit& Wake() { return *m_wakeUnit; }
    // The receive DMA of both receive rings; it listens at the device's end of the wire.
    ReceiveEngine& Receiver() { return *m_receiveEngine; }
    // CTRL, whose bits the units act on.
    DeviceControl& Control() { return m_deviceControl; }
    // Test control: what the device sends comes back into its receive engine
    // instead of reaching the link partner (the wire still records it).
    void SetLoopback(bool loopback) { m_partnerPort->SetLoopback(loopback); }

    // The window's mapped base, as the driver would get it from MmMapIoSpaceEx.
    PUCHAR Base() const { return m_window.Base(); }
    uint64_t BusAddress() const { return m_window.BusAddress(); }
    uint32_t InterruptLine() const { return m_interruptLine; }

    // The device leaves the bus: registers and configuration space read all
    // ones, writes are dropped, the interrupt line falls.
    void SurpriseRemove();
    // Test control: the device goes, as SurpriseRemove makes it go, just
    // before the `count`-th register access through the bus from now (1: the
    // next one), which already finds it gone; `atRemoval`, when given, runs
    // then (a test notes what it compares later). A driver that keeps
    // accessing the removed device is stuck in a loop: the model stops the
    // run, naming the register, once `accessesAfterRemoval` more accesses came.
    void SurpriseRemoveBeforeAccess(uint64_t count, std::function<void()> atRemoval = {},
                                    uint64_t accessesAfterRemoval = 1000000);
    // DMA transfers the device made since it was removed (none before): a
    // removed device reaches no memory, whatever the driver hands it.
    uint64_t DmaAccessesSinceRemoval();

private:
    RegisterWindow m_window;
    InterruptUnit m_interrupts;
    PhyModel m_phy;
    std::unique_ptr<DescriptorRing> m_transmitRings[registers::kRingsPerDirection];
    std::unique_ptr<DescriptorRing> m_receiveRings[registers::kRingsPerDirection];
    PciConfigSpace m_config;
    Wire m_wire;
    LinkPartner m_linkPartner{m_wire};
    DeviceControl m_deviceControl{m_window};
    std::unique_ptr<ReceiveEngine> m_receiveEngine;
    std::unique_ptr<PartnerPort> m_partnerPort;
    std::unique_ptr<ProxyResponder> m_proxyResponder;
    std::unique_ptr<PhyWakeUnit> m_wakeUnit;
    std::unique_ptr<TransmitEngine> m_transmitters[registers::kRingsPerDirection];
    const uint32_t m_interruptLine;
    uint64_t m_dmaAccessesAtRemoval = 0;
};

}  // namespace device_model
