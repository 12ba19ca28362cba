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
    void ResetStatistics(bool recursive) override;
    using ObjectHolder::ResetStatistics;
    // The component's own dump, then, when recursive, a separator, each
    // dumpable child's subtree and each info node, each framed.
    void DumpBody(DumpWriter& writer, ULONG format, bool recursive) override;

    // An empty reference is dropped without taking the lock.
    void AddInfoNode(kstd::SharedPointer<InfoNode> infoNode, bool hideFromDescription);

    bool IsDumpable() const { return m_dumpable; }
    bool HasInfoNodes() const { return m_infoNodes.GetCount() != 0; }

    // The node a path of UIDs names, starting with this node's UID: a dumpable
    // component or any info node. The caller holds the tree lock while it uses
    // the result.
    ObjectNode* FindByPath(kstd::List<ULONG64> path);

    // What the walkers read, under the tree lock.
    ObjectTreeNode* GetParent() const { return m_parent; }
    const kstd::List<ObjectTreeNode*>& GetChildren() const { return m_children; }
    const kstd::List<kstd::SharedPointer<InfoNode>>& GetInfoNodes() const { return m_infoNodes; }
    // Null only when the top of the tree was given none.
    Lock* GetTreeLock() const { return m_treeLock.Get(); }
    const kstd::SharedPointer<Lock>& GetSharedTreeLock() const { return m_treeLock; }

protected:
    // The top of a tree: registers nowhere.
    ObjectTreeNode(const kstd::WString& name, kstd::SharedPointer<Lock>&& treeLock,
                   kstd::SharedPointer<UidGenerator>&& uidSource, kstd::SharedPointer<AttributesStore>&& configurationStore,
                   const kstd::WString& instanceName, bool dumpable, ULONG importance);

private:
    // The steps of registration and destruction, under the tree lock.
    void AddChild(ObjectTreeNode* child);
    void RemoveChild(ObjectTreeNode* child);
    void SetParent(ObjectTreeNode* parent);
    void Detach();

    ObjectNode* FindByPathFrom(const kstd::ListNode<ULONG64>* position, const kstd::ListNode<ULONG64>* end);
    void DumpChildren(DumpWriter& writer, ULONG format);
    void DumpInfoNodes(DumpWriter& writer, ULONG format);

    kstd::ClassSignature<0x08> m_classSignature;
    ObjectTreeNode* m_parent = nullptr;
    kstd::List<ObjectTreeNode*> m_children;
    kstd::List<kstd::SharedPointer<InfoNode>> m_infoNodes;
    kstd::SharedPointer<Lock> m_treeLock;
    bool m_dumpable;
};
