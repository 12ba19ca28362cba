#pragma once
// The checksum offloads the class extension last granted, one configuration
// per direction, and the queues to tell when one changes: the transmit queues
// register on the transmit list, the receive queues on the receive list.
//
// Set up once at PASSIVE_LEVEL (Initialize, which makes m_lock from the OS
// services' lock factory). Registration, removal and the calls to the
// callbacks all hold m_lock, so a queue is never called once its
// unregistration has returned; the callbacks run with the lock held and must
// not register or unregister here. A grant is stored and handed to the
// callbacks in one hold of the lock, and a registration hands its callback
// the configuration granted so far in the same hold as it appends it: a
// grant that comes while a queue is being made reaches it, whichever of the
// two takes the lock first.
#include "HardwareAbstraction/HardwareCapabilities.h"
#include "NetAdapter/ChecksumOffloadConfiguration.h"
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

class NetAdapterChecksumOffload : public ObjectTreeNode {
public:
    using Callback = ChecksumOffloadConfigurationChangedCallback;

    // "Net Adapter Checksum Offload", every offload off, no callback. Cannot fail.
    explicit NetAdapterChecksumOffload(ObjectTreeNode* parent);
    ~NetAdapterChecksumOffload() override;

    // Keeps the OS services and makes m_lock from their lock factory. An empty
    // reference or factory gives STATUS_INVALID_PARAMETER, a lock that cannot
    // be made STATUS_NO_MEMORY, a second call STATUS_INVALID_DEVICE_STATE;
    // nothing is kept on failure. PASSIVE_LEVEL.
    _Must_inspect_result_ virtual NTSTATUS Initialize(kstd::SharedPointer<os_services::OsServices> osServices);

    // Appends the callback (the same one may be there twice) and calls it
    // with the direction's configuration granted so far. An empty
    // callback is reported ("callback" is null) and refused with
    // STATUS_INVALID_PARAMETER, an object not yet set up with
    // STATUS_INVALID_DEVICE_STATE, and a list entry that cannot be had with
    // STATUS_NO_MEMORY: a queue that believed itself registered would never
    // learn of the offloads and send packets whose checksums nobody inserts.
    _Must_inspect_result_ virtual NTSTATUS RegisterTxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback);
    // Removes every entry of that callback object; one never registered changes nothing.
    virtual void UnregisterTxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback);
    // What was last granted (under m_lock).
    virtual ChecksumOffloadConfiguration GetTxConfiguration();
    virtual ChecksumOffloadConfiguration GetRxConfiguration();
    _Must_inspect_result_ virtual NTSTATUS RegisterRxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback);
    virtual void UnregisterRxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback);

    // What the class extension granted, stored and handed to every callback
    // of that direction in one hold of m_lock. PASSIVE_LEVEL.
    void SetTxConfiguration(const ChecksumOffloadConfiguration& configuration);
    void SetRxConfiguration(const ChecksumOffloadConfiguration& configuration);

    // Before NetAdapterStart: the hardware's checksum offloads as the class
    // extension's records (a direction the hardware offers nothing for is not
    // told), with the two callbacks below, and this object in the adapter's
    // context for them. An adapter without the context gives
    // STATUS_INVALID_DEVICE_STATE. PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS SetCapabilities(NETADAPTER adapter,
                                                   const hardware_abstraction::HardwareCapabilities& capabilities);
    // What the class extension calls with its grant: each finds this object
    // in the adapter's context and stores the grant with Set...Configuration.
    static void EvtSetTxChecksum(NETADAPTER adapter, NETOFFLOAD offload);
    static void EvtSetRxChecksum(NETADAPTER adapter, NETOFFLOAD offload);

    // Under m_lock, each callback of the list in order with the configuration.
    void ConfigTxQueuesChecksumOffload();
    void ConfigRxQueuesChecksumOffload();

    // "Tx Configuration:", the three transmit lines, "Rx Configuration:", the three receive lines.
    void Dump(DumpWriter& writer) override;

private:
    using CallbackList = kstd::List<kstd::SharedPointer<Callback>>;
    // Each callback of the list in order with the configuration, in the
    // hold of m_lock the caller has (the setters store the grant and hand it
    // out in one hold).
    _Requires_lock_held_(m_lock) void ConfigTxQueuesChecksumOffload(const LockHolder& holder);
    _Requires_lock_held_(m_lock) void ConfigRxQueuesChecksumOffload(const LockHolder& holder);

    kstd::ClassSignature<0x8D> m_classSignature;
    kstd::SharedPointer<os_services::OsServices> m_osServices;
    kstd::SharedPointer<Lock> m_lock;
    _Guarded_by_(m_lock) ChecksumOffloadConfiguration m_txChecksumConfiguration;
    _Guarded_by_(m_lock) ChecksumOffloadConfiguration m_rxChecksumConfiguration;
    _Guarded_by_(m_lock) CallbackList m_txCallbacks;
    _Guarded_by_(m_lock) CallbackList m_rxCallbacks;
};

}  // namespace net_adapter
