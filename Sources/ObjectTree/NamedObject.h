#pragma once
// The lower half of every tree node: a name, a UID, and the tree-wide
// references every node copies from its parent when it is built (where UIDs
// come from, the configuration store, the component log, the instance name,
// the in-flight recorder log and the link to the root's slot).
//
// The copies are taken once, at construction: a later change of a parent's
// reference does not reach nodes already built. Components never construct a
// NamedObject themselves; the tree-node constructors do. Nothing here takes a
// lock: the log sink serialises itself, and SetLogSink, SetInstanceName and
// CreateIfrLogger are called while the object is still private to its builder.
#include "ObjectTree/LogLevel.h"
#include "ObjectTree/ObjectHolder.h"
#include "ObjectTree/ObjectIdentity.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class AttributesStore;
class IfrLogger;
class LogSink;
class UidGenerator;

namespace kstd {
class String;
}

class NamedObject : public ObjectHolder, public ObjectIdentity {
public:
    ~NamedObject() override;

    const kstd::WString& GetName() const override;
    kstd::SharedPointer<kstd::WString> GetSharedName() const override;
    kstd::SharedPointer<kstd::WString> GetInstanceName() const override;
    kstd::WString ToString() const override;
    RootSlot* GetRootLink() const override;

    ULONG64 GetUid() const { return m_uid; }
    const kstd::SharedPointer<UidGenerator>& GetUidSource() const { return m_uidSource; }
    const kstd::SharedPointer<AttributesStore>& GetConfigurationStore() const { return m_configurationStore; }
    const kstd::SharedPointer<LogSink>& GetLogSink() const { return m_logSink; }
    // The recorder log this object's traces go to; empty when the driver had no
    // trace logs when the top of this tree was built.
    const kstd::SharedPointer<IfrLogger>& GetIfrLogger() const { return m_ifrLogger; }

    // The first sink wins; a later one is dropped.
    void SetLogSink(kstd::SharedPointer<LogSink> logSink);
    // Nodes built earlier keep the instance name they copied.
    NTSTATUS SetInstanceName(const kstd::WString& text);

    // Writes to the tree's component log under this object's name; nothing
    // happens without a sink. The failure reporters are its callers.
    void Log(LogLevel level, kstd::WString&& message, ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status);

    // Gives this object a recorder log of its own, which the nodes built under
    // it afterwards inherit. On failure the object keeps the log it had, and
    // the failure has been traced and reported.
    _Must_inspect_result_ NTSTATUS CreateIfrLogger(const kstd::String& name, ULONG totalBufferSize,
                                                   ULONG errorPartitionSize);

protected:
    // Top of a tree. The recorder log starts as the driver-wide default log.
    NamedObject(const kstd::WString& name, const kstd::SharedPointer<UidGenerator>& uidSource,
                kstd::SharedPointer<AttributesStore>&& configurationStore,
                kstd::SharedPointer<kstd::WString>&& instanceName);
    // Under `parent`, whose tree-wide references it copies. Without a parent
    // the object has UID 0 and no tree-wide references at all.
    NamedObject(const kstd::WString& name, const NamedObject* parent);

    // The root points every node of its tree at its slot.
    void SetRootLink(RootSlot* rootLink) { m_rootLink = rootLink; }

private:
    kstd::ClassSignature<0x07> m_classSignature;
    ULONG64 m_uid;
    kstd::SharedPointer<kstd::WString> m_name;
    kstd::SharedPointer<UidGenerator> m_uidSource;
    kstd::SharedPointer<AttributesStore> m_configurationStore;
    kstd::SharedPointer<void> m_auxiliaryReference;
    kstd::SharedPointer<LogSink> m_logSink;
    kstd::SharedPointer<kstd::WString> m_instanceName;
    kstd::SharedPointer<IfrLogger> m_ifrLogger;
    RootSlot* m_rootLink = nullptr;
};
