/*
 * PhyAccessorTest binds a PHY accessor and a device control register to the mapped window. Its
 * Seen drains the PHY model's transaction list into Mdio values, and tables built with R and W
 * compare against those values. MakeDeviceControl, which both fixtures use, returns a null pointer
 * after adding a failure if any step fails. PhyObjectTest first makes the model demand ownership,
 * then binds the manageability interface, the NVM and the device control register, and hands all
 * three to the PHY after its components are allocated.
 */
#pragma once
// A PHY accessor over the modelled controller's mapped window, with the PHY
// model's transactions in a form that tables of expected sequences compare with.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Clock.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestTag.h"

namespace productvask_testing {

// One MDIC transaction the PHY saw: a read matches any value.
struct Mdio {
    // The PHY address and register number of the transaction.
    uint32_t address;
    uint32_t reg;
    // True for a write; false for a read, whose `value` the comparison ignores.
    bool write;
    uint16_t value;

    bool operator==(const Mdio& other) const
    {
        // A read matches a read at the same address and register whatever its value, so R(1, 2)
        // equals a recorded read of 1.2 that returned any value. Writes must also match on value.
        return address == other.address && reg == other.reg && write == other.write &&
               (!write || value == other.value);
    }
};
inline std::ostream& operator<<(std::ostream& out, const Mdio& t)
{
    // The value is printed in hex, and the stream is switched back to decimal so that later output
    // is unaffected.
    return out << (t.write ? "W " : "R ") << t.address << "." << t.reg << "=0x" << std::hex << t.value << std::dec;
}
// The 0 written here for a read is never compared.
inline Mdio R(uint32_t address, uint32_t reg) { return Mdio{address, reg, false, 0}; }
inline Mdio W(uint32_t address, uint32_t reg, uint16_t value) { return Mdio{address, reg, true, value}; }

// The device's one device control register over the window, with locks from `lockFactory`.
inline kstd::SharedPointer<product_vask::ProductVaskHardwareDeviceControlRegister> MakeDeviceControl(
    ObjectTreeNode* parent, const kstd::SharedPointer<os_resources::MemoryMappedIoAccessor>& window,
    kstd::SharedPointer<LockFactory> lockFactory = testing_support::MakeSpinLockFactory())
{
    auto made = kstd::MakeShared<product_vask::ProductVaskHardwareDeviceControlRegister>(testing_support::sc_testTag,
                                                                                          parent);
    // The checks short-circuit, so Bind is only called on a made object and Initialize only runs
    // after a successful Bind.
    if (!made || made->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(window), kstd::move(lockFactory)) !=
                     STATUS_SUCCESS ||
        made->Initialize() != STATUS_SUCCESS) {
        // This is a non-fatal failure, and a null pointer is returned; both fixtures follow it
        // with ASSERT_TRUE.
        ADD_FAILURE() << "the device control register could not be made";
        made.Reset();
    }
    return made;
}

class PhyAccessorTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        phyAccessor = kstd::MakeShared<product_vask::ProductVaskPhyAccessor>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(phyAccessor);
        ASSERT_EQ(phyAccessor->Bind(Window(), 1), STATUS_SUCCESS);
        deviceControl = MakeDeviceControl(root.get(), accessor);
        ASSERT_TRUE(deviceControl);
    }
    void TearDown() override
    {
        // Reset in the reverse order of SetUp, before the base fixture tears down the window.
        deviceControl.Reset();
        phyAccessor.Reset();
        MappedDeviceTest::TearDown();
    }

    kstd::SharedPointer<os_resources::MappedRegisterWindow> Window()
    {
        return kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor);
    }
    device_model::PhyModel& Model() { return controller->Phy(); }

    // Copies the model's transactions in order and then clears them, so each call returns only the
    // transactions since the previous call.
    std::vector<Mdio> Seen()
    {
        std::vector<Mdio> seen;
        for (const auto& t : Model().Transactions()) {
            seen.push_back(Mdio{t.address, t.reg, t.write, t.value});
        }
        Model().ClearTransactions();
        return seen;
    }

    kstd::SharedPointer<product_vask::ProductVaskPhyAccessor> phyAccessor;
    kstd::SharedPointer<product_vask::ProductVaskHardwareDeviceControlRegister> deviceControl;
};

}  // namespace productvask_testing

#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/ProductVaskHardwareNvm.h"
#include "ProductVask/ProductVaskManageabilityInterface.h"
namespace productvask_testing {

// The PHY object as the device will assemble it: the manageability interface
// and the NVM bound to the window, the PHY's components made and bound. The
// model requires the ownership flag for every MDIC transaction.
class PhyObjectTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        // Set before any component is bound, so every MDIC transaction from binding onwards needs
        // the ownership flag.
        controller->Phy().SetOwnershipRequired(true);
        manageability = kstd::MakeShared<product_vask::ProductVaskManageabilityInterface>(testing_support::sc_testTag,
                                                                                            root.get());
        nvm = kstd::MakeShared<product_vask::ProductVaskHardwareNvm>(testing_support::sc_testTag, root.get());
        phy = kstd::MakeShared<product_vask::ProductVaskPhy>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(manageability && nvm && phy);
        ASSERT_EQ(manageability->Bind(Window(), testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
        ASSERT_EQ(nvm->Bind(Window()), STATUS_SUCCESS);
        // The lock factory comes through the virtual hook, which is called from SetUp rather than
        // the constructor, so an override in a derived fixture is used.
        deviceControl = MakeDeviceControl(root.get(), accessor, MakeDeviceControlLockFactory());
        ASSERT_TRUE(deviceControl);
        // The PHY's components must be allocated before Bind hands it the window, the
        // manageability interface, the NVM and the device control register.
        ASSERT_EQ(phy->AllocateComponents(), STATUS_SUCCESS);
        ASSERT_EQ(phy->Bind(Window(), kstd::SharedPointer<product_vask::ProductVaskManageabilityInterface>(manageability),
                            kstd::SharedPointer<product_vask::ProductVaskHardwareNvm>(nvm),
                            kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(deviceControl), 1),
                  STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The PHY is reset first, dropping its references to the objects it was bound to before
        // they are reset.
        phy.Reset();
        deviceControl.Reset();
        nvm.Reset();
        manageability.Reset();
        MappedDeviceTest::TearDown();
    }

    kstd::SharedPointer<os_resources::MappedRegisterWindow> Window()
    {
        return kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor);
    }
    device_model::PhyModel& Model() { return controller->Phy(); }

    kstd::SharedPointer<product_vask::ProductVaskManageabilityInterface> manageability;
    kstd::SharedPointer<product_vask::ProductVaskHardwareNvm> nvm;
    kstd::SharedPointer<product_vask::ProductVaskPhy> phy;
    kstd::SharedPointer<product_vask::ProductVaskHardwareDeviceControlRegister> deviceControl;

    // The locks of the device control register.
    virtual kstd::SharedPointer<LockFactory> MakeDeviceControlLockFactory() { return testing_support::MakeSpinLockFactory(); }
};

}  // namespace productvask_testing
