/*
 * Builds the bench in a fixed order: the tree and its store, then the controller model with the
 * accessor mapped at its bus address, then a device whose interrupts pool is prepared from a
 * memory resource plus `interrupts` interrupt resources, then the OS services, and finally the
 * factory, which is allocated and then bound to the accessor, pool and services. PowerUp takes a
 * bound factory through hardware preparation, D0 entry, interrupt connection and post-enable.
 * Raise then drives causes through the executive. TearDown releases everything roughly in the
 * reverse of that order, and the callbacks' names collect in the one shared `calls` vector.
 */
#pragma once
// A bound interrupts factory over the modelled controller: a tree root with a
// recording component log and a configuration store, the controller's mapped
// register window, an interrupts pool holding the device's interrupts (one by
// default) on the controller's line, and OS services that hand out spin
// locks. Callbacks record their calls in order in `calls`.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/OsInterruptsPool.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Interrupts.h"
#include "ProductVask/ProductVaskInterruptsFactory.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "Support/CountingLock.h"
#include "Support/RecordingTreeTest.h"
#include "Support/TestOsServices.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TestTag.h"
#include "Support/WideText.h"

namespace productvask_testing {

using namespace testing_support;

// An interrupt-asserted callback that appends its name to a shared record and
// may run a step of the test when called.
class RecordingCallback final : public InterruptAssertedCallback {
public:
    // `calls` is held by reference, so the vector must outlive the callback; MakeCallback passes
    // the fixture's own member. `destroyed` may be null.
    RecordingCallback(std::string name, std::vector<std::string>& calls, bool* destroyed)
        : m_name(std::move(name)), m_calls(calls), m_destroyed(destroyed)
    {
    }
    // Lets a test observe when the callback object is actually destroyed.
    ~RecordingCallback() override
    {
        if (m_destroyed != nullptr) {
            *m_destroyed = true;
        }
    }
    // The name is recorded before `onInvoke` runs, so any calls the step triggers are listed after
    // this one.
    void Invoke() override
    {
        m_calls.push_back(m_name);
        if (onInvoke) {
            onInvoke();
        }
    }

    // Empty by default, in which case Invoke only records the name.
    std::function<void()> onInvoke;

private:
    std::string m_name;
    std::vector<std::string>& m_calls;
    bool* m_destroyed;
};

class InterruptsTest : public RecordingTreeTest {
protected:
    // The default bench has a single interrupt resource.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(BuildBench(1)); }

    // `interrupts` interrupt resources in the pool.
    void BuildBench(size_t interrupts)
    {
        // The base set-up runs here, not in SetUp, so BuildBench performs all of the bench's
        // set-up.
        ASSERT_NO_FATAL_FAILURE(RecordingTreeTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(GiveRootAStore(MakeSpinLockFactory()));
        controller = std::make_unique<device_model::Controller>();
        accessor = kstd::MakeShared<os_resources::MemoryMappedIoAccessor>(sc_testTag, kstd::WString(u"BAR 0"), root);
        ASSERT_TRUE(accessor);
        PHYSICAL_ADDRESS bus;
        bus.QuadPart = static_cast<LONGLONG>(controller->BusAddress());
        // The window is mapped at the model's bus address and spans RegisterWindow::kLength, the
        // same span the memory resource below describes.
        ASSERT_EQ(accessor->Map(bus, device_model::RegisterWindow::kLength), STATUS_SUCCESS);

        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
        pool = kstd::MakeShared<os_resources::OsInterruptsPool>(sc_testTag, root);
        ASSERT_TRUE(pool);
        ASSERT_EQ(pool->Initialize(MakeSpinLockFactory()), STATUS_SUCCESS);
        // The memory resource comes first, followed by `interrupts` interrupt resources that all
        // use the controller's single line.
        std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> resources{
            platform::device::MemoryResource(controller->BusAddress(), device_model::RegisterWindow::kLength)};
        for (size_t index = 0; index < interrupts; ++index) {
            resources.push_back(platform::device::InterruptResource(controller->InterruptLine()));
        }
        lists = std::make_unique<platform::device::ResourceLists>(platform::device::HardwareResources{resources});
        // The pool must be prepared with the raw and translated lists before the factory is bound
        // to it.
        ASSERT_EQ(pool->EvtPrepareHardware(device, lists->Raw(), lists->Translated()), STATUS_SUCCESS);

        osServices = kstd::MakeShared<TestOsServices>(sc_testTag, root, MakeSpinLockFactory());
        ASSERT_TRUE(osServices);
        factory = kstd::MakeShared<product_vask::ProductVaskInterruptsFactory>(sc_testTag, root);
        ASSERT_TRUE(factory);
        // The components are allocated before Bind, which is given the accessor, pool and services
        // through their interface types.
        ASSERT_EQ(factory->AllocateComponents(), STATUS_SUCCESS);
        ASSERT_EQ(factory->Bind(Accessor(), Pool(), Services()), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // Sources are cleared first, then the factory releases its hardware before the pool
        // releases its own. The root is deleted only after every object made under it has been
        // reset, and the device, the resource lists and the controller go last.
        sources.clear();
        if (factory) {
            factory->EvtReleaseHardware();
        }
        factory.Reset();
        if (pool) {
            pool->EvtReleaseHardware();
        }
        pool.Reset();
        osServices.Reset();
        accessor.Reset();
        delete root;
        root = nullptr;
        store.Reset();
        if (device != nullptr) {
            platform::device::Delete(device);
        }
        lists.reset();
        controller.reset();
        RecordingTreeTest::TearDown();
    }

    // These three helpers wrap the fixture's objects as the interface pointer types that the
    // factory's Bind takes.
    kstd::SharedPointer<os_resources::MappedRegisterWindow> Accessor() const
    {
        return kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor);
    }
    kstd::SharedPointer<os_resources::OsInterruptsPoolInterface> Pool() const
    {
        return kstd::SharedPointer<os_resources::OsInterruptsPoolInterface>(pool);
    }
    kstd::SharedPointer<os_services::OsServices> Services() const
    {
        return kstd::SharedPointer<os_services::OsServices>(osServices);
    }
    // Dereferences the factory's dispatcher without checking it, so it must only be called on a
    // bound factory.
    product_vask::ProductVaskInterruptDispatcher& Dispatcher() const { return *factory->GetInterruptDispatcher(); }

    kstd::SharedPointer<RecordingCallback> MakeCallback(const std::string& name, bool* destroyed = nullptr)
    {
        // A failed allocation is reported with EXPECT, not ASSERT, so the test goes on and
        // receives a null pointer.
        auto callback = kstd::MakeShared<RecordingCallback>(sc_testTag, name, calls, destroyed);
        EXPECT_TRUE(callback);
        return callback;
    }
    kstd::SharedPointer<InterruptAssertedCallback> AsAsserted(const kstd::SharedPointer<RecordingCallback>& callback)
    {
        return kstd::SharedPointer<InterruptAssertedCallback>(callback);
    }

    // Prepare hardware, D0 entry and interrupts enabled, as the flows run them.
    void PowerUp()
    {
        // Hardware preparation and D0 entry must both succeed before the dispatcher's OS interrupt
        // handle is fetched.
        ASSERT_EQ(factory->EvtPrepareHardware(), STATUS_SUCCESS);
        ASSERT_EQ(factory->EvtD0Entry(), STATUS_SUCCESS);
        WDFINTERRUPT interrupt = Dispatcher().GetOsInterrupt()->GetInterruptHandle();
        // The handle is given the controller's line and connected before EvtPostInterruptsEnabled,
        // so the factory's post-enable step runs with the interrupt already connected.
        platform::interrupts::SetLine(interrupt, controller->InterruptLine());
        platform::interrupts::Connect(interrupt);
        factory->EvtPostInterruptsEnabled();
    }

    // The device raises the causes; the executive runs the service routine and the DPC.
    void Raise(ULONG causes)
    {
        // The causes are set in the model before Pump, so the service routine that Pump runs can
        // find them.
        controller->Interrupts().RaiseCauses(causes);
        platform::executive::Pump();
    }

    // The messages come from the recording logger that RecordingTreeTest provides.
    std::vector<std::u16string> LogMessages() const { return logger->Messages(); }

    std::unique_ptr<device_model::Controller> controller;
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    WDFDEVICE device = nullptr;
    std::unique_ptr<platform::device::ResourceLists> lists;
    kstd::SharedPointer<os_resources::OsInterruptsPool> pool;
    kstd::SharedPointer<TestOsServices> osServices;
    kstd::SharedPointer<product_vask::ProductVaskInterruptsFactory> factory;
    // Interrupt controls kept by a test; they are dropped first in TearDown, before the factory is
    // released.
    std::vector<kstd::SharedPointer<InterruptControl>> sources;
    // The one record shared by every callback that MakeCallback creates, in invocation order.
    std::vector<std::string> calls;
};

}  // namespace productvask_testing
