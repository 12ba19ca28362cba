#pragma once
// The top of one device's object tree (the base of the device context).
//
// The root brings what every node of the tree shares: the tree lock, the UID
// source, the configuration store and the component log, which it attaches as
// its info node and makes the log sink its nodes inherit. It gives the tree
// its recorder log "ObjectTreeRoot" (without one, should that fail, the tree
// stays on the driver-wide default log) and owns the slot every node's root
// link points at. It is built while still private to its creator. The tree
// lock it is given must be a spin lock: components are built, log and go from
// the interrupt DPC, and the views write under it at DISPATCH_LEVEL.
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/LogSink.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class ObjectTreeRoot : public ObjectTreeNode {
public:
    // `logger` is the tree's component log: an info node that is also the log
    // sink (ComponentLogger).
    template <typename Logger>
    ObjectTreeRoot(const kstd::WString& name, kstd::SharedPointer<Lock>&& treeLock,
                   kstd::SharedPointer<UidGenerator>&& uidSource,
                   kstd::SharedPointer<AttributesStore>&& configurationStore,
                   const kstd::SharedPointer<Logger>& logger, const kstd::WString& instanceName, bool dumpable,
                   ULONG importance)
        : ObjectTreeRoot(name, kstd::move(treeLock), kstd::move(uidSource), kstd::move(configurationStore),
                         kstd::SharedPointer<InfoNode>(logger), kstd::SharedPointer<LogSink>(logger), instanceName,
                         dumpable, importance)
    {
    }

    ~ObjectTreeRoot() override;

private:
    ObjectTreeRoot(const kstd::WString& name, kstd::SharedPointer<Lock>&& treeLock,
                   kstd::SharedPointer<UidGenerator>&& uidSource,
                   kstd::SharedPointer<AttributesStore>&& configurationStore, kstd::SharedPointer<InfoNode>&& loggerNode,
                   kstd::SharedPointer<LogSink>&& loggerSink, const kstd::WString& instanceName, bool dumpable,
                   ULONG importance);

    kstd::ClassSignature<0x5D> m_classSignature;
    RootSlot m_rootSlot;
};
