#pragma once
// The segmentation offloads (large send and UDP segmentation) the class
// extension last granted, and the transmit queues to tell when they change.
// Set-up, locking and callbacks as for the checksum offloads
// (NetAdapterChecksumOffload.h), with one list.
#include "HardwareAbstraction/HardwareCapabilities.h"
#include "NetAdapter/SegmentationOffloadConfiguration.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/Lock.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace net_adapter {

class NetAdapterSegmentationOffload : public ObjectTreeNode {
public:
    using Callback = SegmentationOffloadConfigurationChangedCallback;

    // "Net Adapter segmentation offload (GSO)", every offload off, no callback. Cannot fail.
    explicit NetAdapterSegmentationOffload(ObjectTreeNode* parent);
    ~NetAdapterSegmentationOffload() override;

    // What was last granted (under m_lock).
    virtual SegmentationOffloadConfiguration GetConfiguration();
    // As the checksum object's registration: the callback appended and
    // called with the configuration granted so far in one hold of m_lock;
    // STATUS_INVALID_PARAMETER for an empty callback, STATUS_INVALID_DEVICE_STATE
    // before set-up, STATUS_NO_MEMORY when the list entry cannot be had.
    _Must_inspect_result_ virtual NTSTATUS RegisterConfigurationChangedCallback(kstd::SharedPointer<Callback> callback);
    virtual void UnregisterConfigurationChangedCallback(kstd::SharedPointer<Callback> callback);

    // As the checksum object's. PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS Initialize(kstd::SharedPointer<os_services::OsServices> osServices);
    // Stores what the class extension granted and calls every callback, in
    // one hold of m_lock. PASSIVE_LEVEL.
    void SetConfiguration(const SegmentationOffloadConfiguration& configuration);
    // Before NetAdapterStart: the hardware's segmentation offload as the class
    // extension's record (told only when the hardware offers a layer-3 and a
    // layer-4 kind), with the callback below, and this object in the
    // adapter's context for it. An adapter without the context gives
    // STATUS_INVALID_DEVICE_STATE. PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS SetCapabilities(NETADAPTER adapter,
                                                   const hardware_abstraction::HardwareCapabilities& capabilities);
    // What the class extension calls with its grant: finds this object in the
    // adapter's context and stores the grant with SetConfiguration.
    static void EvtSetGso(NETADAPTER adapter, NETOFFLOAD offload);
    // Under m_lock, each callback in order with m_configuration.
    void InvokeConfigurationChangedCallbacks();

    // One "name: Enabled" or "name: Disabled" line per offload.
    void Dump(DumpWriter& writer) override;

private:
    // Each callback in order with m_configuration, in the hold of m_lock the
    // caller has (SetConfiguration stores the grant and hands it out in one hold).
    _Requires_lock_held_(m_lock) void InvokeConfigurationChangedCallbacks(const LockHolder& holder);

    kstd::ClassSignature<0x9B> m_classSignature;
    kstd::SharedPointer<os_services::OsServices> m_osServices;
    kstd::SharedPointer<Lock> m_lock;
    _Guarded_by_(m_lock) kstd::List<kstd::SharedPointer<Callback>> m_callbacks;
    _Guarded_by_(m_lock) SegmentationOffloadConfiguration m_configuration;
};

}  // namespace net_adapter
