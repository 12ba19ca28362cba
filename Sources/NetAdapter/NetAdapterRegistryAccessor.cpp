// Reads the adapter's NetAdapterCx configuration by keyword. BindAndInitialize opens the
// configuration once. ReadUInt32 does the actual query, and the bool and defaulted reads are built
// on top of it. Close releases the configuration. Before a successful bind, or after Close,
// ReadUInt32 and ReadBool return STATUS_INVALID_DEVICE_STATE, and the defaulted reads return their
// default.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterRegistryAccessor

#include "NetAdapter/NetAdapterRegistryAccessor.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;

}  // namespace

NetAdapterRegistryAccessor::NetAdapterRegistryAccessor(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter Registry Accessor"), parent, false, sc_importance)
{
}

NetAdapterRegistryAccessor::~NetAdapterRegistryAccessor() = default;

NTSTATUS NetAdapterRegistryAccessor::BindAndInitialize(NETADAPTER adapter,
                                                       kstd::SharedPointer<os_services::OsServices> osServices)
{
    PAGED_CODE();
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterRegistryAccessor::BindAndInitialize");
    if (adapter == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, adapter);
        return STATUS_INVALID_PARAMETER;
    }
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, osServices);
    // m_netAdapter is stored only after the configuration opens. A failed open therefore leaves
    // the accessor free to try again. Close does not clear m_netAdapter, so binding again after
    // Close is refused here too.
    if (m_netAdapter != nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s %s: bound already",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_DEVICE_STATE;
    }
    NETCONFIGURATION configuration = nullptr;
    // The configuration is opened before any member is stored, so on failure the accessor keeps
    // neither the adapter nor the OS services.
    RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, NetAdapterOpenConfiguration(adapter, nullptr, &configuration));
    m_netAdapter = adapter;
    m_osServices = kstd::move(osServices);
    m_queryFlags = NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS;
    m_configuration = configuration;
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterRegistryAccessor::ReadUInt32(const kstd::WString& keyword, ULONG& value)
{
    PAGED_CODE();
    if (m_configuration == nullptr) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // UNICODE_STRING lengths are USHORT byte counts. 0x7FFF characters give 0xFFFE bytes, the
    // largest count that fits. 0x8000 characters would give 0x10000, which wraps to 0.
    if (keyword.GetLength() > 0x7FFF) {
        return STATUS_INVALID_PARAMETER;
    }
    // This is a counted string over the keyword's buffer, so no terminator is needed. For example,
    // a 6-character keyword gives Length and MaximumLength of 12.
    const UNICODE_STRING name = {static_cast<USHORT>(keyword.GetLength() * sizeof(WCHAR)),
                                 static_cast<USHORT>(keyword.GetLength() * sizeof(WCHAR)),
                                 const_cast<PWSTR>(keyword.GetBuffer())};
    ULONG read = 0;
    const NTSTATUS status = NetConfigurationQueryUlong(
        m_configuration, static_cast<NET_CONFIGURATION_QUERY_ULONG_FLAGS>(m_queryFlags), &name, &read);
    // The output is written only on success, so on any failure the caller's variable keeps its
    // previous value.
    if (status == STATUS_SUCCESS) {
        value = read;
    }
    return status;
}

NTSTATUS NetAdapterRegistryAccessor::ReadBool(const kstd::WString& keyword, bool& value)
{
    ULONG number = 0;
    const NTSTATUS status = ReadUInt32(keyword, number);
    if (status == STATUS_SUCCESS) {
        // Any nonzero number reads as true, so a stored 2 gives true here.
        value = number != 0;
    }
    return status;
}

ULONG NetAdapterRegistryAccessor::ReadUInt32OrDefault(const kstd::WString& keyword, ULONG defaultValue, ULONG minimum,
                                                      ULONG maximum)
{
    ULONG value = 0;
    const NTSTATUS status = ReadUInt32(keyword, value);
    // A missing keyword is the ordinary case and takes the default silently. Every other failure
    // is traced before the default is used.
    if (status == STATUS_OBJECT_NAME_NOT_FOUND) {
        return defaultValue;
    }
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: %s cannot be read (%X); the default %u is used", TraceInstanceName(this), TraceName(this),
                  TraceText(keyword), status, defaultValue);
        return defaultValue;
    }
    // Both bounds are inclusive. With minimum 1 and maximum 64, a stored 0 or 65 gives the
    // default, while 1 and 64 are kept.
    if (value < minimum || value > maximum) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: %s is %u, outside %u to %u; the default %u is used", TraceInstanceName(this),
                  TraceName(this), TraceText(keyword), value, minimum, maximum, defaultValue);
        return defaultValue;
    }
    return value;
}

bool NetAdapterRegistryAccessor::ReadBoolOrDefault(const kstd::WString& keyword, bool defaultValue)
{
    // The range is 0 to 1, so a stored 2 falls outside it and gives the default. ReadBool, by
    // contrast, would read that 2 as true.
    return ReadUInt32OrDefault(keyword, defaultValue ? 1 : 0, 0, 1) != 0;
}

void NetAdapterRegistryAccessor::Close()
{
    PAGED_CODE();
    // Close can be called again without effect. After it, every read fails with
    // STATUS_INVALID_DEVICE_STATE until a new configuration is opened.
    if (m_configuration != nullptr) {
        NetConfigurationClose(m_configuration);
        m_configuration = nullptr;
    }
}

}  // namespace net_adapter
