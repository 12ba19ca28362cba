#pragma once
// The adapter side's record of the wake sources the operating system armed
// through the class extension: five wake flags and the flexible filters the
// bitmap patterns became, kept in a list under m_flexibleFiltersLock until
// they are programmed into the PHY through the hardware wake-pattern component.
//
// A bitmap pattern is refused, with the list as it was, when it does not fit
// a flexible filter: a pattern longer than a filter, a mask with fewer bits
// than the pattern has bytes, or more patterns than the controller has
// filters. Mask bits past the pattern's last byte are dropped: the operating
// system gave no bytes for them to match.
//
// ArmWakeSources runs in the device's arm-wake callback (the class extension
// hands out its wake-source list only there) and DisarmWakeSources in the
// disarm callback, both at PASSIVE_LEVEL. A source list the driver cannot
// take whole leaves the previous sources armed.
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/NetWakeSource.h"
#include "Platform/Ntddk.h"
#include "HardwareAbstraction/HardwareWolPatterns.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

class DumpWriter;

namespace net_adapter {

// One bitmap pattern in the controller's flexible-filter form.
struct FlexibleFilterParameters {
    UINT32 Id = 0;
    // The pattern's size as the class extension gave it.
    UINT32 bitmapPatternSize = 0;
    // 4 pattern bytes per element, in memory order.
    kstd::Vector<UINT32> Pattern;
    // Bit k of byte m covers pattern byte 8m + k.
    kstd::Vector<UINT8> Mask;
};

// Tree node "Net Adapter wake on LAN patterns", dumpable.
class NetAdapterWolPatterns final : public ObjectTreeNode {
public:
    explicit NetAdapterWolPatterns(ObjectTreeNode* parent);
    ~NetAdapterWolPatterns() override;

    // Keeps the hardware wake-pattern component and makes the list's lock. An
    // empty reference is reported and refused with STATUS_INVALID_PARAMETER, a
    // lock that cannot be made with STATUS_NO_MEMORY; nothing is kept then.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns> hardwareWolPatterns,
                                        kstd::SharedPointer<LockFactory> lockFactory);

    // Tells the class extension (before the adapter starts, PASSIVE_LEVEL)
    // which wake sources the controller offers: the flexible filters as
    // bitmap patterns (their number and size), the magic packet, media
    // connect and disconnect, and packet-filter matches. Nothing before Bind.
    void SetCapabilities(NETADAPTER adapter);

    // Converts one bitmap pattern and appends it to the list.
    _Must_inspect_result_ NTSTATUS UpdateFlexibleFiltersList(const NET_WAKE_SOURCE_BITMAP_PARAMETERS& bitMapFilterParameters);
    void ClearFlexibleFilterParametersList();

    // The class extension's wake sources of `device` become the flags and the
    // filters, which are then programmed and armed in the hardware. An unknown
    // source gives STATUS_NOT_SUPPORTED; any refusal leaves the previous
    // sources in force and the hardware untouched.
    _Must_inspect_result_ NTSTATUS ArmWakeSources(WDFDEVICE device);
    // Back in D0: the hardware is asked why it woke; the sources stay recorded.
    void DisarmWakeSources();

    _Must_inspect_result_ NTSTATUS ConvertBitmapPatternToFlexFilter(const UCHAR* pattern, UINT32 bitmapPatternSize,
                                                                    UINT32 flexFilterSize,
                                                                    kstd::Vector<UINT32>& flexFilterPattern);
    _Must_inspect_result_ NTSTATUS ConvertBitmapPatternMaskToFlexFilterMask(const UCHAR* mask,
                                                                            UINT32 bitmapPatternMaskSize,
                                                                            UINT32 flexFilterSize,
                                                                            kstd::Vector<UINT8>& flexFilterMask);

    // The five flags, then 16 lines per filter (the sizes each record has).
    void Dump(DumpWriter& writer) override;
    // The dump into the trace, when the adapter area traces verbosely.
    void TraceDump();

    SIZE_T GetFlexibleFilterCount();
    bool IsMagicPacketWakeEnabled() const { return m_magicPacketWakeEnabled != FALSE; }
    bool IsBitmapPatternsWakeEnabled() const { return m_bitmapPatternsWakeEnabled != FALSE; }
    bool IsLinkStatusChangeWakeEnabled() const
    {
        return m_linkStatusChangeWakeByCableConnect != FALSE || m_linkStatusChangeWakeByCableDisconnect != FALSE;
    }
    bool IsPacketFilterWakeEnabled() const { return m_packetFilterWakeEnabled != FALSE; }

private:
    using FilterList = kstd::List<FlexibleFilterParameters>;
    // Erases `count` records from the front (the previous ones) or everything after `keep` records.
    void EraseFirst(SIZE_T count) _Requires_lock_held_(m_flexibleFiltersLock);
    void EraseAfter(SIZE_T keep) _Requires_lock_held_(m_flexibleFiltersLock);
    _Must_inspect_result_ NTSTATUS ProgramHardware();
    // A copy of record `index`; false when there is none or its vectors could not be copied.
    bool CopyRecord(SIZE_T index, FlexibleFilterParameters& record);

    kstd::ClassSignature<0x95> m_classSignature;
    BOOLEAN m_magicPacketWakeEnabled = FALSE;
    BOOLEAN m_linkStatusChangeWakeByCableConnect = FALSE;
    BOOLEAN m_linkStatusChangeWakeByCableDisconnect = FALSE;
    BOOLEAN m_packetFilterWakeEnabled = FALSE;
    BOOLEAN m_bitmapPatternsWakeEnabled = FALSE;
    kstd::SharedPointer<Lock> m_flexibleFiltersLock;
    _Guarded_by_(m_flexibleFiltersLock) FilterList m_flexibleFilterParametersList;
    // While an arming builds the new records behind them: the records armed before.
    _Guarded_by_(m_flexibleFiltersLock) SIZE_T m_previousFilterCount = 0;
    kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns> m_hardwareWolPatterns;
};

}  // namespace net_adapter
