#define SOURCE_FILE_NUMBER SourceFileNetAdapterSegmentationOffload

#include "NetAdapter/NetAdapterSegmentationOffload.h"

#include "NetAdapter/DumpEnable.h"
#include "NetAdapter/OffloadCallbackList.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/ScopedTracer.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;

}  // namespace

NetAdapterSegmentationOffload::NetAdapterSegmentationOffload(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter segmentation offload (GSO)"), parent, true, sc_importance)
{
}

NetAdapterSegmentationOffload::~NetAdapterSegmentationOffload()
{
    while (m_callbacks.GetCount() != 0) {
        m_callbacks.Erase(m_callbacks.GetFirst());
    }
    m_lock.Reset();
    m_osServices.Reset();
}

SegmentationOffloadConfiguration NetAdapterSegmentationOffload::GetConfiguration() { return m_configuration; }

NTSTATUS NetAdapterSegmentationOffload::RegisterConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    return offload_callbacks::Register(this, holder, m_callbacks, kstd::move(callback));
}

void NetAdapterSegmentationOffload::UnregisterConfigurationChangedCallback(kstd::SharedPointer<Callback> callback)
{
    LockHolder holder(m_lock);
    offload_callbacks::Unregister(this, holder, m_callbacks, kstd::move(callback));
}

NTSTATUS NetAdapterSegmentationOffload::Initialize(kstd::SharedPointer<os_services::OsServices> osServices)
{
    PAGED_CODE();
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterSegmentationOffload::Initialize");
    return offload_callbacks::Initialize(this, kstd::move(osServices), m_osServices, m_lock);
}

void NetAdapterSegmentationOffload::SetConfiguration(const SegmentationOffloadConfiguration& configuration)
{
    PAGED_CODE();
    m_configuration = configuration;
    InvokeConfigurationChangedCallbacks();
}

void NetAdapterSegmentationOffload::InvokeConfigurationChangedCallbacks()
{
    LockHolder holder(m_lock);
    offload_callbacks::Invoke(holder, m_callbacks, m_configuration);
}

void NetAdapterSegmentationOffload::Dump(DumpWriter& writer)
{
    DumpEnable(writer, u"lsoIpv4", m_configuration.lsoIpv4);
    DumpEnable(writer, u"lsoIpv6", m_configuration.lsoIpv6);
    DumpEnable(writer, u"usoIpv4", m_configuration.usoIpv4);
    DumpEnable(writer, u"usoIpv6", m_configuration.usoIpv6);
}

}  // namespace net_adapter
