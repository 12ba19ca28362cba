#pragma once
// What the benchmarked components are bound to besides the register window:
// stand-ins that cost nothing and do nothing the figures could pick up. None
// of them is called on a per-packet path.
#include "HardwareAbstraction/InterruptControl.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "HardwareAbstraction/TrafficGate.h"
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/CommonBufferFactory.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/MemoryMappedIoAccessorsProviderInterface.h"
#include "OsAbstractions/OsInterruptsPool.h"
#include "OsAbstractions/OsInterruptsPoolInterface.h"
#include "OsAbstractions/OsResourcesInterface.h"
#include "OsAbstractions/OsServices.h"
#include "OsAbstractions/PciConfigSpaceAccessorInterface.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace benchmarks {

constexpr ULONG sc_benchTag = kstd::MakePoolTag("bnch");

// The benchmarks run on one thread.
class NoLock final : public Lock {
public:
    void Acquire() override {}
    void Release() override {}
    KIRQL GetIrql() const override { return DISPATCH_LEVEL; }
};

class NoLockFactory final : public LockFactory {
public:
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override { lock = kstd::MakeShared<NoLock>(sc_benchTag); }
};

// The top of a tree, with a configuration store when one is given.
class BenchRoot final : public ObjectTreeNode {
public:
    explicit BenchRoot(kstd::SharedPointer<AttributesStore> store = {})
        : ObjectTreeNode(kstd::WString(u"Bench"), kstd::MakeShared<NoLock>(sc_benchTag),
                         kstd::MakeShared<UidGenerator>(sc_benchTag), kstd::move(store), kstd::WString(u"Instance"),
                         false, 1000)
    {
    }
};

// OS services that hand out locks that are no locks.
class BenchOsServices final : public os_services::OsServices {
public:
    explicit BenchOsServices(ObjectTreeNode* parent) : OsServices(parent) {}
    void GetLocksFactory(kstd::SharedPointer<LockFactory>& lockFactory) override
    {
        lockFactory = kstd::MakeShared<NoLockFactory>(sc_benchTag);
    }
};

// A queue's binding needs a buffer factory; queues that are never configured never call it.
class NoBuffers final : public os_resources::CommonBufferFactoryAllocationInterface {
public:
    kstd::SharedPointer<os_resources::CommonBuffer> AllocateBuffer(ULONG, const kstd::WString&,
                                                                   ObjectTreeNode*) override
    {
        return {};
    }
    kstd::SharedPointer<os_resources::CommonBuffer> AllocateAlignedBuffer(ULONG, ULONG, const kstd::WString&,
                                                                          ObjectTreeNode*) override
    {
        return {};
    }
};

// An interrupt source that never fires: the benchmark plays the hardware
// without interrupts, and the queues' completions are found by their advance.
class SilentInterrupt final : public InterruptControl {
public:
    NTSTATUS DisableInterrupt() override { return STATUS_SUCCESS; }
    NTSTATUS EnableInterrupt() override { return STATUS_SUCCESS; }
};

class SilentInterrupts final : public InterruptsFactory {
public:
    kstd::SharedPointer<InterruptControl> AllocateRxInterrupt(ULONG, kstd::SharedPointer<InterruptAssertedCallback>&&,
                                                              ObjectTreeNode*) override
    {
        return Source();
    }
    kstd::SharedPointer<InterruptControl> AllocateTxInterrupt(ULONG, kstd::SharedPointer<InterruptAssertedCallback>&&,
                                                              ObjectTreeNode*) override
    {
        return Source();
    }
    kstd::SharedPointer<InterruptControl> AllocateLinkInterrupt(kstd::SharedPointer<InterruptAssertedCallback>&&,
                                                                ObjectTreeNode*) override
    {
        return Source();
    }

private:
    static kstd::SharedPointer<InterruptControl> Source()
    {
        return kstd::SharedPointer<InterruptControl>(kstd::MakeShared<SilentInterrupt>(sc_benchTag));
    }
};

class OpenGate final : public TrafficGate {
public:
    NTSTATUS Enable(const kstd::WString&) override { return STATUS_SUCCESS; }
    NTSTATUS Disable(const kstd::WString&) override { return STATUS_SUCCESS; }
};

// A configuration space with nothing in it.
class NoConfigSpace final : public os_resources::PciConfigSpaceAccessorInterface {
public:
    NTSTATUS Read(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS Write(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS FindCapability(PVOID, UCHAR, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
};

// The register window the benchmark mapped, as the OS resources hand it out.
class BenchRegisterWindows final : public os_resources::MemoryMappedIoAccessorsProviderInterface {
public:
    explicit BenchRegisterWindows(kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> window)
        : m_window(kstd::move(window))
    {
    }
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> GetBar0Accessor() override { return m_window; }

private:
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> m_window;
};

// The OS resources the product's assembly is made over: the register window
// of plain memory, a configuration space with nothing in it, the benchmark's
// common buffers and an interrupts pool that hardware preparation never fills
// (the benchmark plays the hardware without interrupts). No system power and
// no event log; the life-cycle steps do nothing.
class BenchOsResources final : public os_resources::OsResourcesInterface {
public:
    BenchOsResources(kstd::SharedPointer<os_resources::MemoryMappedIoAccessorsProviderInterface> windows,
                     kstd::SharedPointer<os_resources::CommonBufferFactory> buffers,
                     kstd::SharedPointer<os_resources::OsInterruptsPoolInterface> interrupts)
        : m_windows(kstd::move(windows)),
          m_configSpace(kstd::MakeShared<NoConfigSpace>(sc_benchTag)),
          m_buffers(kstd::move(buffers)),
          m_interrupts(kstd::move(interrupts))
    {
    }
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessorsProviderInterface> GetMemoryMappedIoAccessorsProvider() override
    {
        return m_windows;
    }
    kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface> GetPciConfigSpaceAccessor() override
    {
        return m_configSpace;
    }
    kstd::SharedPointer<os_resources::CommonBufferFactoryDmaEnablerInterface> GetDmaEnabler() override
    {
        return kstd::SharedPointer<os_resources::CommonBufferFactoryDmaEnablerInterface>(m_buffers);
    }
    kstd::SharedPointer<os_resources::CommonBufferFactoryAllocationInterface> GetCommonBufferFactory() override
    {
        return kstd::SharedPointer<os_resources::CommonBufferFactoryAllocationInterface>(m_buffers);
    }
    kstd::SharedPointer<os_resources::OsInterruptsPoolInterface> GetInterruptsPool() override { return m_interrupts; }
    kstd::SharedPointer<os_resources::SystemPowerInterface> GetSystemPower() override { return {}; }
    kstd::SharedPointer<EventLogWriter> GetEventLogWriter() override { return {}; }
    NTSTATUS Initialize(WDFDEVICE, kstd::SharedPointer<LockFactory>) override { return STATUS_SUCCESS; }
    NTSTATUS EvtPrepareHardware(const os_resources::OsHardwareResources&) override { return STATUS_SUCCESS; }
    void EvtReleaseHardware() override {}
    void EvtD0Entry() override {}
    void EvtD0Exit() override {}
    void EvtSurpriseRemoval() override {}

private:
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessorsProviderInterface> m_windows;
    kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface> m_configSpace;
    kstd::SharedPointer<os_resources::CommonBufferFactory> m_buffers;
    kstd::SharedPointer<os_resources::OsInterruptsPoolInterface> m_interrupts;
};

// What the link source calls: the benchmark's interrupts carry no link change.
class NoLinkChange final : public InterruptAssertedCallback {
public:
    void Invoke() override {}
};

}  // namespace benchmarks
