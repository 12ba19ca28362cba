/*
 * Gate-test fixtures: a receive control register that meets the hardware-abstraction interface by
 * passing each call to the family's Brenn-prefixed method, and a fixture that adds a spin-lock
 * factory and test OS services on top of the queue test. SetUp runs QueueTest::SetUp first, so the
 * device and the tree root already exist when the factory is parented to the device and the
 * services are built over the root and that factory. TearDown releases the services, then the
 * factory, then the queue test, which is the reverse of construction. The helpers read a node's
 * dump text and peek controller registers.
 */
#pragma once
// The controller-family gates on the device model: the queue tests' register
// window and tree, OS services whose locks factory makes framework spin locks,
// and a receive control register as the product builds it (the family's
// register with the interface forwarded to it).
#include <gtest/gtest.h>

#include "BrennHardware/BrennHardwareReceiveControlRegister.h"
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "OsAbstractions/SpinLockFactory.h"
#include "Support/QueueTest.h"
#include "Support/TestOsServices.h"
#include "Support/TestTag.h"

namespace gate_testing {

using namespace testing_support;

// Inheriting the family's constructors lets the fixture build it like the product's register.
// Every override maps one-to-one onto a Brenn call, with two kinds of exception: CRC stripping can
// be made to fail on demand, and the buffer-size and descriptor-type setters never reach the
// family register.
class TestReceiveControlRegister final : public brenn_hardware::BrennHardwareReceiveControlRegister,
                                         public HardwareReceiveControlRegister {
public:
    using BrennHardwareReceiveControlRegister::BrennHardwareReceiveControlRegister;

    NTSTATUS OpenReceive() override { return BrennOpenReceive(); }
    NTSTATUS CloseReceive() override { return BrennCloseReceive(); }
    NTSTATUS AcceptUnicastPromiscuous() override { return BrennAcceptUnicastPromiscuous(); }
    NTSTATUS DiscardUnicastPromiscuous() override { return BrennDiscardUnicastPromiscuous(); }
    NTSTATUS AcceptMulticastPromiscuous() override { return BrennAcceptMulticastPromiscuous(); }
    NTSTATUS DiscardMulticastPromiscuous() override { return BrennDiscardMulticastPromiscuous(); }
    NTSTATUS AcceptBroadcast() override { return BrennAcceptBroadcast(); }
    NTSTATUS DiscardBroadcast() override { return BrennDiscardBroadcast(); }
    NTSTATUS EnableStoringBadPackets() override { return BrennEnableStoringBadPackets(); }
    NTSTATUS DisableStoringBadPackets() override { return BrennDisableStoringBadPackets(); }
    NTSTATUS AcceptLongPackets() override { return BrennAcceptLongPackets(); }
    NTSTATUS DiscardLongPackets() override { return BrennDiscardLongPackets(); }
    NTSTATUS ConfigMulticastUnicastTableOffset(ULONG offset) override
    {
        return BrennConfigMulticastUnicastTableOffset(offset);
    }
    NTSTATUS PassMacControlFramesToHost() override { return BrennPassMacControlFramesToHost(); }
    NTSTATUS DontPassMacControlFramesToHost() override { return BrennDontPassMacControlFramesToHost(); }
    NTSTATUS StripEthernetCrcFromIncomingPackets() override
    {
        // Any non-success stripStatus is returned as it is and the Brenn call is skipped, so the
        // register stays as it was. The default of STATUS_SUCCESS falls through to the real write.
        return stripStatus != STATUS_SUCCESS ? stripStatus : BrennStripEthernetCrcFromIncomingPackets();
    }
    NTSTATUS DontStripEthernetCrcFromIncomingPackets() override
    {
        return BrennDontStripEthernetCrcFromIncomingPackets();
    }
    // The argument is ignored, and the call reports STATUS_NOT_SUPPORTED whatever value is passed.
    NTSTATUS ConfigureReceiveBufferSize(ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS SetDescriptorType(ULONG) override { return STATUS_NOT_SUPPORTED; }

    // What CRC stripping returns instead of touching the register, when set.
    NTSTATUS stripStatus = STATUS_SUCCESS;
};

class GateTest : public QueueTest {
protected:
    void SetUp() override
    {
        QueueTest::SetUp();
        // ASSERT_TRUE only ends SetUp on a failed allocation, so services would then stay null for
        // the test body.
        kstd::SharedPointer<SpinLockFactory> spinLocks = kstd::MakeShared<SpinLockFactory>(sc_testTag);
        ASSERT_TRUE(spinLocks);
        spinLocks->SetParentObject(device);
        lockFactory = spinLocks;
        // The services take the raw root node and the same factory, so locks they create are
        // children of the device.
        services = kstd::MakeShared<TestOsServices>(sc_testTag, root.Get(), lockFactory);
        ASSERT_TRUE(services);
    }

    void TearDown() override
    {
        // Services go before the factory they were built with, and both go before the queue test
        // drops the device and tree.
        services.Reset();
        lockFactory.Reset();
        QueueTest::TearDown();
    }

    kstd::SharedPointer<os_services::OsServices> Services() { return services; }

    std::u16string DumpOf(ObjectTreeNode& node)
    {
        DumpRecorder dump;
        node.Dump(dump);
        return dump.text;
    }

    // Peek reads the stored value. The removal tests show it is not counted as an access and still
    // returns the last write after removal.
    ULONG Register(ULONG offset) { return controller->Registers().Peek(offset); }

    kstd::SharedPointer<LockFactory> lockFactory;
    kstd::SharedPointer<TestOsServices> services;
};

}  // namespace gate_testing
