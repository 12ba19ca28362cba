/*
 * Checks the component that reads the PCI device identifier through a config-space accessor and
 * keeps the MAC type beside it. ModelConfigSpace adapts the model controller's PCI config space to
 * the accessor interface, only for reads, and its fail flag makes every read return
 * STATUS_DEVICE_NOT_READY. Initialize can succeed only after Bind was given both a register window
 * and that accessor; before that, or when the read fails, it returns STATUS_DEVICE_NOT_READY and
 * the identifier stays zero.
 */
#include "ProductVask/ProductVaskHardwareMacType.h"

#include <gtest/gtest.h>

#include "DeviceModel/Controller.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"

namespace {

using os_resources::MappedRegisterWindow;
using os_resources::PciConfigSpaceAccessorInterface;
using product_vask::ProductVaskHardwareMacType;

// Read-only adapter over the model's config space; the other accessor operations are refused.
class ModelConfigSpace final : public PciConfigSpaceAccessorInterface {
public:
    explicit ModelConfigSpace(device_model::PciConfigSpace& space) : m_space(space) {}
    NTSTATUS Read(PVOID buffer, ULONG offset, ULONG length) override
    {
        if (fail) {
            return STATUS_DEVICE_NOT_READY;
        }
        // A short read becomes STATUS_UNSUCCESSFUL, so only a read of the full length counts as
        // success.
        return m_space.Read(buffer, offset, length) == length ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
    NTSTATUS Write(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS FindCapability(PVOID, UCHAR, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    // Set by a test to make every following read fail until it is cleared again.
    bool fail = false;

private:
    // Held by reference, so the adapter must not outlive the controller that owns the space.
    device_model::PciConfigSpace& m_space;
};

class ProductVaskHardwareMacTypeTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        // The adapter wraps the controller's own config space, so reads see the model device's
        // identifier.
        config = kstd::MakeShared<ModelConfigSpace>(testing_support::sc_testTag, controller->Config());
        macType = kstd::MakeShared<ProductVaskHardwareMacType>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(config && macType);
    }
    void TearDown() override
    {
        // Released before the adapter, since the component may keep a reference to it.
        macType.Reset();
        config.Reset();
        MappedDeviceTest::TearDown();
    }
    std::u16string DumpText()
    {
        testing_support::DumpRecorder dump;
        macType->Dump(dump);
        return dump.text;
    }

    kstd::SharedPointer<ModelConfigSpace> config;
    kstd::SharedPointer<ProductVaskHardwareMacType> macType;
};

TEST_F(ProductVaskHardwareMacTypeTest, ReadsTheDeviceIdentifierAndDumpsBothAsFlags)
{
    EXPECT_EQ(testing_support::Text(macType->GetName()), u"Hardware MAC type");
    // The dump prints each value as a flag that is true when the value is non-zero, so an
    // uninitialized component shows both as false.
    EXPECT_EQ(DumpText(), u"m_deviceId = false\nm_macType = false\n");
    EXPECT_EQ(macType->Initialize(), STATUS_DEVICE_NOT_READY);

    ASSERT_EQ(macType->Bind(kstd::SharedPointer<MappedRegisterWindow>(accessor),
                            kstd::SharedPointer<PciConfigSpaceAccessorInterface>(config)),
              STATUS_SUCCESS);
    config->fail = true;
    // A failed config-space read is returned unchanged and leaves the device identifier at zero.
    EXPECT_EQ(macType->Initialize(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(macType->GetDeviceId(), 0u);
    config->fail = false;
    ASSERT_EQ(macType->Initialize(), STATUS_SUCCESS);
    EXPECT_EQ(macType->GetDeviceId(), 0x0001u);
    EXPECT_EQ(macType->GetMacType(), 0u);
    // After a successful Initialize the identifier 0x0001 is non-zero and dumps true, while the
    // MAC type is still zero and dumps false.
    EXPECT_EQ(DumpText(), u"m_deviceId = true\nm_macType = false\n");
}

TEST_F(ProductVaskHardwareMacTypeTest, BindRefusesAMissingReference)
{
    sink->calls.clear();
    EXPECT_EQ(macType->Bind(kstd::SharedPointer<MappedRegisterWindow>(),
                            kstd::SharedPointer<PciConfigSpaceAccessorInterface>(config)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(macType->Bind(kstd::SharedPointer<MappedRegisterWindow>(accessor),
                            kstd::SharedPointer<PciConfigSpaceAccessorInterface>()),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].message, u"mmioAccessor is null");
    // Each refusal names the missing parameter in the order the checks were made.
    EXPECT_EQ(sink->calls[1].message, u"pciConfigSpaceAccessor is null");
    // A refused Bind leaves the component unbound, so Initialize still cannot read.
    EXPECT_EQ(macType->Initialize(), STATUS_DEVICE_NOT_READY);
}

}  // namespace
