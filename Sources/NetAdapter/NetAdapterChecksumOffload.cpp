// Holds the checksum offloads the class extension last granted, one configuration per direction,
// and passes changes on to the queues registered for that direction. SetCapabilities turns the
// hardware capabilities into the class extension's records and puts this object in the adapter's
// context record. The class extension then calls EvtSetTxChecksum or EvtSetRxChecksum with a
// NETOFFLOAD, which Granted reduces to three booleans. Set...Configuration stores those booleans
// and calls every registered callback in the same hold of m_lock. Queues register through the
// offload_callbacks helpers, which also give each new callback the current configuration.
// Initialize must run first, because it creates m_lock.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterChecksumOffload

#include "NetAdapter/NetAdapterChecksumOffload.h"

#include "NetAdapter/NetAdapterContext.h"
#include "NetAdapter/OffloadCallbackList.h"
#include "NetAdapter/OffloadFlags.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/ScopedTracer.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;

// What the class extension's offload handle grants, one direction's three questions.
using OffloadQuestion = BOOLEAN (*)(NETOFFLOAD);
// Each question returns a BOOLEAN, and any nonzero value counts as granted.
ChecksumOffloadConfiguration Granted(NETOFFLOAD offload, OffloadQuestion ipv4, OffloadQuestion tcp, OffloadQuestion udp)
{
    ChecksumOffloadConfiguration configuration;
    configuration.ipv4 = ipv4(offload) != 0;
    configuration.tcp = tcp(offload) != 0;
    configuration.udp = udp(offload) != 0;
    return configuration;
}

void DumpEnable(DumpWriter& writer, bool enabled)
{
    if (enabled) {
        WriteDumpText(writer, u"Enabled\n");
    } else {
        WriteDumpText(writer, u"Disabled\n");
    }
}

// Produces three lines such as "IPv4: Enabled", "TCP: Disabled" and "UDP: Enabled".
void DumpConfiguration(DumpWriter& writer, const ChecksumOffloadConfiguration& configuration)
{
    WriteDumpText(writer, u"IPv4: ");
    DumpEnable(writer, configuration.ipv4);
    WriteDumpText(writer, u"TCP: ");
    DumpEnable(writer, configuration.tcp);
    WriteDumpText(writer, u"UDP: ");
    DumpEnable(writer, configuration.udp);
}

}  // namespace

NetAdapterChecksumOffload::NetAdapterChecksumOffload(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter Checksum Offload"), parent, true, sc_importance)
{
}

NetAdapterChecksumOffload::~NetAdapterChecksumOffload()
{
    // Entries are erased one at a time from the front until both lists are empty; only after that
    // are the lock and the OS services released.
    while (m_rxCallbacks.GetCount() != 0) {
        m_rxCallbacks.Erase(m_rxCallbacks.GetFirst());
    }
    while (m_txCallbacks.GetCount() != 0) {
        m_txCallbacks.Erase(m_txCallbacks.GetFirst());
    }
    m_lock.Reset();
    m_osServices.Reset();
}

NTSTATUS NetAdapterChecksumOffload::Initialize(kstd::SharedPointer<os_services::OsServices> osServices)
{
    PAGED_CODE();
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterChecksumOffload::Initialize");
    // Fills m_osServices and m_lock through the output parameters; until this succeeds there is no
    // lock for the other methods to take.
    return offload_callbacks::Initialize(this, kstd::move(osServices), m_osServices, m_lock);
}

NTSTATUS NetAdapterChecksumOffload::RegisterTxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    // The callback receives the transmit configuration granted so far, in the same hold of the
    // lock that appends it.
    return offload_callbacks::Register(this, holder, m_txCallbacks, kstd::move(callback), m_txChecksumConfiguration);
}

void NetAdapterChecksumOffload::UnregisterTxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    offload_callbacks::Unregister(this, holder, m_txCallbacks, kstd::move(callback));
}

ChecksumOffloadConfiguration NetAdapterChecksumOffload::GetTxConfiguration()
{
    LockHolder holder(m_lock);
    return m_txChecksumConfiguration;
}

ChecksumOffloadConfiguration NetAdapterChecksumOffload::GetRxConfiguration()
{
    LockHolder holder(m_lock);
    return m_rxChecksumConfiguration;
}

NTSTATUS NetAdapterChecksumOffload::RegisterRxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    return offload_callbacks::Register(this, holder, m_rxCallbacks, kstd::move(callback), m_rxChecksumConfiguration);
}

void NetAdapterChecksumOffload::UnregisterRxConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    offload_callbacks::Unregister(this, holder, m_rxCallbacks, kstd::move(callback));
}

void NetAdapterChecksumOffload::SetTxConfiguration(const ChecksumOffloadConfiguration& configuration)
{
    PAGED_CODE();
    // Stored and handed out in one hold of the lock, as a registration takes it.
    LockHolder holder(m_lock);
    m_txChecksumConfiguration = configuration;
    ConfigTxQueuesChecksumOffload(holder);
}

void NetAdapterChecksumOffload::SetRxConfiguration(const ChecksumOffloadConfiguration& configuration)
{
    PAGED_CODE();
    LockHolder holder(m_lock);
    m_rxChecksumConfiguration = configuration;
    ConfigRxQueuesChecksumOffload(holder);
}

NTSTATUS NetAdapterChecksumOffload::SetCapabilities(NETADAPTER adapter,
                                                    const hardware_abstraction::HardwareCapabilities& capabilities)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterChecksumOffload::SetCapabilities");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, adapter);
    NETADAPTER_CONTEXT* context = GetNetAdapterContextRecord(adapter);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, context);
    context->checksumOffload = this;
    const hardware_abstraction::HardwareTxChecksumCapabilities& txChecksum = capabilities.txChecksum;
    // Both IPv4 variants, with and without options, fold into one layer 3 flag set. The TCP
    // variants and UDP fold into the layer 4 set.
    const ULONG txLayer3 = OffloadLayer3Flags(txChecksum.ipv4NoOptions, txChecksum.ipv4WithOptions);
    const ULONG txLayer4 = OffloadLayer4Flags(txChecksum.tcpNoOptions, txChecksum.tcpWithOptions, txChecksum.udp);
    // A transmit record is sent if either set is nonzero. For example, hardware that offers only
    // UDP gives txLayer3 0 and a nonzero txLayer4, so the record is still sent.
    if (txLayer3 != 0 || txLayer4 != 0) {
        NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES tx;
        NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES_INIT(&tx, txLayer3, EvtSetTxChecksum);
        tx.Layer4Flags = txLayer4;
        tx.Layer4HeaderOffsetLimit = capabilities.l4HeaderOffsetLimit;
        NetAdapterOffloadSetTxChecksumCapabilities(adapter, &tx);
    }
    const hardware_abstraction::HardwareRxChecksumCapabilities& rxChecksum = capabilities.rxChecksum;
    // The receive record carries no flags; it is sent when the hardware checks any one of the
    // three protocols.
    if (rxChecksum.ipv4 || rxChecksum.tcp || rxChecksum.udp) {
        NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES rx;
        NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES_INIT(&rx, EvtSetRxChecksum);
        NetAdapterOffloadSetRxChecksumCapabilities(adapter, &rx);
    }
    return STATUS_SUCCESS;
}

void NetAdapterChecksumOffload::EvtSetTxChecksum(NETADAPTER adapter, NETOFFLOAD offload)
{
    // If the context record has no checksum object, which is the case before SetCapabilities has
    // run, the grant is dropped.
    if (NetAdapterChecksumOffload* checksum = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::checksumOffload)) {
        checksum->SetTxConfiguration(Granted(offload, NetOffloadIsTxChecksumIPv4Enabled, NetOffloadIsTxChecksumTcpEnabled,
                                             NetOffloadIsTxChecksumUdpEnabled));
    }
}

void NetAdapterChecksumOffload::EvtSetRxChecksum(NETADAPTER adapter, NETOFFLOAD offload)
{
    if (NetAdapterChecksumOffload* checksum = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::checksumOffload)) {
        checksum->SetRxConfiguration(Granted(offload, NetOffloadIsRxChecksumIPv4Enabled, NetOffloadIsRxChecksumTcpEnabled,
                                             NetOffloadIsRxChecksumUdpEnabled));
    }
}

// These public forms take m_lock themselves and resend the stored configuration to every callback.
void NetAdapterChecksumOffload::ConfigTxQueuesChecksumOffload()
{
    LockHolder holder(m_lock);
    ConfigTxQueuesChecksumOffload(holder);
}

void NetAdapterChecksumOffload::ConfigRxQueuesChecksumOffload()
{
    LockHolder holder(m_lock);
    ConfigRxQueuesChecksumOffload(holder);
}

void NetAdapterChecksumOffload::ConfigTxQueuesChecksumOffload(const LockHolder& holder)
{
    offload_callbacks::Invoke(holder, m_txCallbacks, m_txChecksumConfiguration);
}

void NetAdapterChecksumOffload::ConfigRxQueuesChecksumOffload(const LockHolder& holder)
{
    offload_callbacks::Invoke(holder, m_rxCallbacks, m_rxChecksumConfiguration);
}

// Each getter takes the lock separately, so the transmit and receive parts of a dump may come from
// different moments.
void NetAdapterChecksumOffload::Dump(DumpWriter& writer)
{
    WriteDumpText(writer, u"Tx Configuration:\n");
    DumpConfiguration(writer, GetTxConfiguration());
    WriteDumpText(writer, u"\nRx Configuration:\n");
    DumpConfiguration(writer, GetRxConfiguration());
}

}  // namespace net_adapter
