#pragma once
// The base of every component: a named object that is also a node of its
// device's object tree.
//
// The tree does not own its components: components own each other through
// shared references, and a node only records its parent and its children as
// plain pointers. A node registers with its parent when it is constructed and,
// when it is destroyed, hands its remaining children to its parent (or leaves
// them parentless at the top). What a node owns are its info nodes.
//
// One lock per tree, given to the top node and copied by every node built
// under it, guards the tree's shape: registration here, AddInfoNode, the
// removal at destruction, and every walk. DumpBody, ResetStatistics and
// FindByPath do not take it: their callers (the views and the by-path
// operations) hold it for the whole walk, so dump writers run under it. The
// lock is a spin lock, since components are built, dumped and destroyed at up
// to DISPATCH_LEVEL.
//
// To the thread-safety analysis the tree lock is one capability,
// ObjectTreeNode::sc_treeLock: each node holds its own reference to the lock,
// and the analysis cannot know that a node's reference and its neighbours'
// are the same lock. GetTreeLock of any node hands it out under that name.
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/NamedObject.h"
#include "ObjectTree/ObjectNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class ObjectTreeNode : public NamedObject, public ObjectNode {
public:
    // A node under `parent`, in the tree when the constructor returns. Every
    // component is built this way with importance 1000.
    ObjectTreeNode(const kstd::WString& name, ObjectTreeNode* parent, bool dumpable, ULONG importance);
    ~ObjectTreeNode() override;

    // Both the naming and the node interface answer with the object's name.
    const kstd::WString& GetName() const override;
    void WriteName(DumpWriter& writer) override;

    // The component's own reset (ObjectHolder::ResetStatistics), then, when
    // recursive, that of its info nodes. Child components are not visited.
    _Requires_lock_held_(sc_treeLock) void ResetStatistics(bool recursive) override;
    using ObjectHolder::ResetStatistics;
    // The component's own dump, then, when recursive, a separator, each
    // dumpable child's subtree and each info node, each framed.
    _Requires_lock_held_(sc_treeLock) void DumpBody(DumpWriter& writer, ULONG format, bool recursive) override;

    // An empty reference is dropped without taking the lock.
    _Requires_lock_not_held_(sc_treeLock) void AddInfoNode(kstd::SharedPointer<InfoNode> infoNode,
                                                           bool hideFromDescription);

    bool IsDumpable() const { return m_dumpable; }
    _Requires_lock_held_(sc_treeLock) bool HasInfoNodes() const { return m_infoNodes.GetCount() != 0; }

    // The node a path of UIDs names, starting with this node's UID: a dumpable
    // component or any info node. The caller holds the tree lock while it uses
    // the result.
    _Requires_lock_held_(sc_treeLock) ObjectNode* FindByPath(kstd::List<ULONG64> path);

    // What the walkers read.
    _Requires_lock_held_(sc_treeLock) ObjectTreeNode* GetParent() const { return m_parent; }
    _Requires_lock_held_(sc_treeLock) const kstd::List<ObjectTreeNode*>& GetChildren() const { return m_children; }
    _Requires_lock_held_(sc_treeLock) const kstd::List<kstd::SharedPointer<InfoNode>>& GetInfoNodes() const
    {
        return m_infoNodes;
    }
    // Null only when the top of the tree was given none.
    Lock* GetTreeLock() const LOCK_RETURNED(sc_treeLock) { return m_treeLock.Get(); }
    const kstd::SharedPointer<Lock>& GetSharedTreeLock() const LOCK_RETURNED(sc_treeLock) { return m_treeLock; }

    // The tree lock as the analysis knows it. Declared only: it names the
    // lock in annotations and is never used.
    static Lock& sc_treeLock;

protected:
    // The top of a tree: registers nowhere.
    ObjectTreeNode(const kstd::WString& name, kstd::SharedPointer<Lock>&& treeLock,
                   kstd::SharedPointer<UidGenerator>&& uidSource, kstd::SharedPointer<AttributesStore>&& configurationStore,
                   const kstd::WString& instanceName, bool dumpable, ULONG importance);

private:
    // The steps of registration and destruction.
    _Requires_lock_held_(sc_treeLock) void AddChild(ObjectTreeNode* child);
    _Requires_lock_held_(sc_treeLock) void RemoveChild(ObjectTreeNode* child);
    _Requires_lock_held_(sc_treeLock) void SetParent(ObjectTreeNode* parent);
    _Requires_lock_held_(sc_treeLock) void Detach();

    _Requires_lock_held_(sc_treeLock) ObjectNode* FindByPathFrom(const kstd::ListNode<ULONG64>* position,
                                                                 const kstd::ListNode<ULONG64>* end);
    _Requires_lock_held_(sc_treeLock) void DumpChildren(DumpWriter& writer, ULONG format);
    _Requires_lock_held_(sc_treeLock) void DumpInfoNodes(DumpWriter& writer, ULONG format);

    kstd::ClassSignature<0x08> m_classSignature;
    _Guarded_by_(sc_treeLock) ObjectTreeNode* m_parent = nullptr;
    _Guarded_by_(sc_treeLock) kstd::List<ObjectTreeNode*> m_children;
    _Guarded_by_(sc_treeLock) kstd::List<kstd::SharedPointer<InfoNode>> m_infoNodes;
    kstd::SharedPointer<Lock> m_treeLock;
    bool m_dumpable;
};
