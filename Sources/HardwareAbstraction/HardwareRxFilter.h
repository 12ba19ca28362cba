#pragma once
// The base of the receive filter: the packet filter the operating system
// asked for, the filters the hardware supports and the multicast list. The
// product derives from it, programs the receive control register and the
// multicast table, and fills the abstract operations.
//
// m_multicastAddressListLock (from the bound factory, made by Initialize)
// guards m_multicastAddressList and nothing else: whoever reads or changes the
// list holds it. m_currentFilters is written by the product's SetFilters and
// read without a lock (a dump on any thread): both by untorn accesses.
#include "HardwareAbstraction/MacAddress.h"
#include "HardwareAbstraction/PacketFilter.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

class DumpWriter;

namespace hardware_abstraction {

class HardwareRxFilter : public ObjectTreeNode {
public:
    HardwareRxFilter(ObjectTreeNode* parent, const kstd::WString& name, PacketFilter supportedFilters,
                     UINT64 maxMulticastAddresses);
    ~HardwareRxFilter() override;

    // Calling order: Bind, Initialize, then the receive-filter interface.
    // Makes m_multicastAddressListLock; STATUS_NO_MEMORY when the factory
    // yields none (or no factory is bound).
    _Must_inspect_result_ virtual NTSTATUS Initialize();
    // Keeps the factory; an empty one is reported and refused.
    _Must_inspect_result_ virtual NTSTATUS Bind(kstd::SharedPointer<LockFactory> lockFactory);

    // The receive-filter interface.
    virtual PacketFilter GetSupportedFilters();
    _Must_inspect_result_ virtual NTSTATUS SetFilters(PacketFilter filters) = 0;
    _Must_inspect_result_ virtual NTSTATUS RestoreFilters() = 0;
    virtual PacketFilter& GetCurrentFilters();
    virtual UINT64 GetMaxMulticastAddresses();
    _Must_inspect_result_ virtual NTSTATUS SetMulticastAddressList(const kstd::Vector<MacAddress>& addresses) = 0;

    // With the hardware area on at information level: the title (when given)
    // and one information message per filter line ("directed = true", ...).
    void TracePacketFilters(PacketFilter filters, const WCHAR* title);

    // The current and supported filters, then the multicast list (under its lock).
    void Dump(DumpWriter& writer) override;

protected:
    kstd::SharedPointer<LockFactory> m_lockFactory;
    PacketFilter m_supportedFilters;
    PacketFilter m_currentFilters = 0;
    _Guarded_by_(m_multicastAddressListLock) kstd::Vector<MacAddress> m_multicastAddressList;
    kstd::SharedPointer<Lock> m_multicastAddressListLock;
    UINT64 m_maxMulticastAddresses;

private:
    kstd::ClassSignature<0x33> m_classSignature;
};

}  // namespace hardware_abstraction
