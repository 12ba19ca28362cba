#pragma once
// The adapter's access object to its registry configuration: the class
// extension's configuration of the adapter, opened by BindAndInitialize and
// read through the registry-accessor interface. Made by the adapter on
// request (one per use), at PASSIVE_LEVEL; no lock, one user at a time. The
// configuration goes with the adapter when the user does not close it first.
#include "NetAdapter/RegistryAccessorInterface.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace net_adapter {

class NetAdapterRegistryAccessor final : public ObjectTreeNode, public RegistryAccessorInterface {
public:
    // "Net Adapter Registry Accessor", not bound. Cannot fail.
    explicit NetAdapterRegistryAccessor(ObjectTreeNode* parent);
    ~NetAdapterRegistryAccessor() override;

    // Keeps the adapter handle and the OS services and opens the adapter's
    // configuration. An empty argument gives STATUS_INVALID_PARAMETER and a
    // second call STATUS_INVALID_DEVICE_STATE, both before anything is
    // touched; a configuration that cannot be opened gives its status, and the
    // accessor keeps nothing.
    _Must_inspect_result_ NTSTATUS BindAndInitialize(NETADAPTER adapter, kstd::SharedPointer<os_services::OsServices> osServices);

    _Must_inspect_result_ NTSTATUS ReadUInt32(const kstd::WString& keyword, ULONG& value) override;
    _Must_inspect_result_ NTSTATUS ReadBool(const kstd::WString& keyword, bool& value) override;
    ULONG ReadUInt32OrDefault(const kstd::WString& keyword, ULONG defaultValue, ULONG minimum, ULONG maximum) override;
    bool ReadBoolOrDefault(const kstd::WString& keyword, bool defaultValue) override;
    void Close() override;

private:
    kstd::ClassSignature<0x3E> m_classSignature;
    NETADAPTER m_netAdapter = nullptr;
    kstd::SharedPointer<os_services::OsServices> m_osServices;
    // How numbers stored as text are read: the standardized keywords are decimal.
    ULONG m_queryFlags = 0;
    NETCONFIGURATION m_configuration = nullptr;
};

}  // namespace net_adapter
