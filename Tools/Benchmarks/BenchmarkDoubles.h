#pragma once
// What the benchmarked components are bound to besides the register window:
// stand-ins that cost nothing and do nothing the figures could pick up. None
// of them is called on a per-packet path.
#include "HardwareAbstraction/HardwareLink.h"
#include "HardwareAbstraction/InterruptControl.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "HardwareAbstraction/TrafficGate.h"
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/CommonBufferFactory.h"
#include "OsAbstractions/OsInterruptsPoolInterface.h"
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

// The link latency tolerance reporting asks about: up at 1 Gb/s, full duplex.
class LinkUp final : public hardware_abstraction::HardwareLink {
public:
    explicit LinkUp(ObjectTreeNode* parent) : HardwareLink(kstd::WString(u"Link"), parent) {}
    UINT32 GetLinkStatus() override { return 1; }
    UINT64 GetLinkSpeed() override { return 1000000000; }
    UINT32 GetLinkDuplex() override { return 2; }
    void GetConnectionInfo(hardware_abstraction::ConnectionInfo&) override {}
};

// A configuration space with nothing in it.
class NoConfigSpace final : public os_resources::PciConfigSpaceAccessorInterface {
public:
    NTSTATUS Read(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS Write(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS FindCapability(PVOID, UCHAR, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
};

// The interrupt dispatcher's binding needs a pool; the benchmark calls the
// service routine and the DPC itself, so no interrupt is ever taken from it.
class NoInterruptsPool final : public os_resources::OsInterruptsPoolInterface {
public:
    ULONG GetInterruptsCount() override { return 0; }
    kstd::SharedPointer<os_resources::OsInterrupt> AllocateInterrupt(
        kstd::SharedPointer<os_resources::OsInterruptIsrCallback>&&,
        kstd::SharedPointer<os_resources::OsInterruptDpcCallback>&&, const kstd::WString&) override
    {
        return {};
    }
    void ReleaseInterrupt(kstd::SharedPointer<os_resources::OsInterrupt>&&) override {}
};

// What the link source calls: the benchmark's interrupts carry no link change.
class NoLinkChange final : public InterruptAssertedCallback {
public:
    void Invoke() override {}
};

}  // namespace benchmarks
