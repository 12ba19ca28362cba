/*
 * Builds the top node of a tree from the shared pieces it is handed and sets up the tree's
 * logging. It uses the ObjectTreeNode constructor that takes the lock and registers nowhere.
 */
#include "ObjectTree/ObjectTreeRoot.h"

#include "StandardLibrary/Move.h"
#include "StandardLibrary/String.h"

namespace {

constexpr ULONG sc_rootLogTotalBufferSize = 1024;
constexpr ULONG sc_rootLogErrorPartitionSize = 200;

}  // namespace

ObjectTreeRoot::ObjectTreeRoot(const kstd::WString& name, kstd::SharedPointer<Lock>&& treeLock,
                               kstd::SharedPointer<UidGenerator>&& uidSource,
                               kstd::SharedPointer<AttributesStore>&& configurationStore,
                               kstd::SharedPointer<InfoNode>&& loggerNode, kstd::SharedPointer<LogSink>&& loggerSink,
                               const kstd::WString& instanceName, bool dumpable, ULONG importance)
    : ObjectTreeNode(name, kstd::move(treeLock), kstd::move(uidSource), kstd::move(configurationStore), instanceName,
                     dumpable, importance)
{
    SetRootLink(&m_rootSlot);
    // AddInfoNode takes the tree lock itself, so the constructor must not hold it here; an empty
    // logger reference is simply dropped.
    AddInfoNode(kstd::move(loggerNode), false);
    SetLogSink(kstd::move(loggerSink));
    // A failure has been traced and reported, and leaves the tree on the default log.
    (void)CreateIfrLogger(kstd::String("ObjectTreeRoot"), sc_rootLogTotalBufferSize, sc_rootLogErrorPartitionSize);
}

ObjectTreeRoot::~ObjectTreeRoot() = default;
