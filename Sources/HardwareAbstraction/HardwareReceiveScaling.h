#pragma once
// The base of the receive-side scaling component: the configuration the
// operating system chose (enabled or not, hash function, hashed protocol
// types, indirection-table size, target of unhashed packets) and two
// histories of what the product wrote to the hardware, one entry per accepted
// hash key (its time only, never the key) and one per indirection table (its
// time and a copy of the table). The product derives from it, programs the
// registers and records every write here.
//
// The configuration is written through slots 1 to 5 by the adapter's
// receive-scaling callbacks, which the class extension serialises, and read by
// Dump without a lock. The histories lock themselves, so recording and dumping
// may overlap.
#include "HardwareAbstraction/IndirectionTableEntry.h"
#include "ObjectTree/EventHistory.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

class DumpWriter;

namespace hardware_abstraction {

// Hash function flags (the class extension's numbering).
constexpr UINT32 sc_receiveScalingHashFunctionToeplitz = 0x1;
// Hashed protocol type flags (the class extension's numbering).
constexpr UINT32 sc_receiveScalingHashTypeIpv4 = 0x1;
constexpr UINT32 sc_receiveScalingHashTypeIpv4Options = 0x2;
constexpr UINT32 sc_receiveScalingHashTypeIpv6 = 0x4;
constexpr UINT32 sc_receiveScalingHashTypeIpv6Extensions = 0x8;
constexpr UINT32 sc_receiveScalingHashTypeTcp = 0x10;
constexpr UINT32 sc_receiveScalingHashTypeUdp = 0x20;
// Targets of packets that are not hashed.
constexpr UINT32 sc_unhashedTargetUnspecified = 0;
constexpr UINT32 sc_unhashedTargetHashIndex = 1;

// "Toeplitz" when bit 0 is set, else "None".
kstd::WString HashFunctionToString(UINT32 hashFunction);
// "IPv4, ", "IPv4Options, ", "IPv6, ", "IPv6Extensions, ", "TCP, ", "UDP, " for
// each bit set, in that order, the last separator kept; "None" for no bit.
kstd::WString HashTypesToString(UINT32 hashTypes);
// 1 "HashIndex", anything else "Unspecified".
kstd::WString UnhashedTargetTypeToString(UINT32 unhashedTargetType);

class HardwareReceiveScaling : public ObjectTreeNode {
public:
    // Makes both histories (32 entries each) with locks from the factory; a
    // history that cannot be made leaves its writes unrecorded.
    HardwareReceiveScaling(const kstd::WString& name, ObjectTreeNode* parent,
                           const kstd::SharedPointer<LockFactory>& lockFactory);
    ~HardwareReceiveScaling() override;

    // The receive-scaling interface: what the operating system configured.
    virtual void SetEnabled(bool enabled);
    virtual void SetIndirectionTableSize(UINT64 indirectionTableSize);
    virtual void SetUnhashedTarget(UINT32 unhashedTargetType, UINT64 unhashedTargetIndex);
    virtual void SetHashFunction(UINT32 hashFunction);
    virtual void SetHashTypes(UINT32 hashTypes);
    // The product's enable and disable steps: the hash types of the protocol
    // types (the class extension's numbering) into the controller, and out.
    _Must_inspect_result_ virtual NTSTATUS Enable(UINT32 protocolTypes) = 0;
    _Must_inspect_result_ virtual NTSTATUS Disable() = 0;
    // The product programs the registers: a key of at most 40 bytes, and a
    // table whose entries get their status.
    _Must_inspect_result_ virtual NTSTATUS SetHashSecretKey(const kstd::Vector<UINT8>& key) = 0;
    _Must_inspect_result_ virtual NTSTATUS SetIndirectionTable(kstd::Vector<IndirectionTableEntry>& table) = 0;

    // A time-stamped entry per accepted key (the bytes are not kept) and per
    // table written (with a copy). An entry that cannot be made is left out.
    void RecordHashSecretKey(const kstd::Vector<UINT8>& key);
    void RecordIndirectionTable(const kstd::Vector<IndirectionTableEntry>& table);

    void Dump(DumpWriter& writer) override;

protected:
    bool m_enabled = false;
    UINT64 m_indirectionTableSize = 0;
    UINT32 m_unhashedTargetType = sc_unhashedTargetUnspecified;
    UINT64 m_unhashedTargetIndex = 0;
    UINT32 m_hashFunction = 0;
    UINT32 m_hashTypes = 0;
    kstd::SharedPointer<EventHistory> m_hashSecretKeyHistory;
    kstd::SharedPointer<EventHistory> m_indirectionTableHistory;

private:
    kstd::ClassSignature<0xB6> m_classSignature;
};

}  // namespace hardware_abstraction
