#pragma once
// Renders one device's object tree as text: the banner view, the description
// view and the object/info view, and dumps or resets one node by its path.
//
// The dumper only reads the tree. Every walk starts at the root and holds the
// tree lock for its whole length, so the tree keeps its shape meanwhile and
// the writer is called with that lock held (a spin lock: writers must not
// wait). The session list is guarded by the same lock, since device-control
// requests may open and close sessions concurrently. The root is not owned:
// its owner sets it once, before first use, and it outlives the dumper.
#include "ObjectTree/ObjectTreeDumpService.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/WString.h"

class ObjectTreeDumper final : public ObjectTreeDumpService {
public:
    ObjectTreeDumper() = default;
    ~ObjectTreeDumper() override;

    void SetRoot(ObjectTreeNode* root) { m_root = root; }

    void WriteDescriptionView(DumpWriter& writer, ULONG format) override;
    void WriteBannerView(DumpWriter& writer, ULONG format) override;
    void DumpNode(DumpWriter& writer, ULONG format, kstd::List<ULONG64> path) override;
    void ResetNodeStatistics(kstd::List<ULONG64> path) override;
    bool IsSessionOpen(ULONG64 session) override;
    void NoOp() override;
    ULONG64 OpenSession(ULONG64 factor, ULONG64& value) override;
    ULONG64 CloseSession(ULONG64 session) override;

    // The dumper's own slots after the service's. One line per component, info
    // node and child info node.
    virtual void WriteObjectInfoView(DumpWriter& writer, ULONG format);
    virtual void DumpNode(DumpWriter& writer, ULONG format, kstd::List<ULONG64> path, bool recursive);
    virtual void ResetNodeStatistics(kstd::List<ULONG64> path, bool recursive);

private:
    // The views are text only and walk the whole tree under its lock, which
    // `walk` is called with; nothing is written without a root or when the
    // lock cannot be had.
    template <typename Walk>
    void WalkTextView(ULONG format, Walk walk);
    // Runs `visit` on the node at `path`, under the tree lock, when there is one.
    template <typename Visit>
    void VisitNodeAt(kstd::List<ULONG64> path, Visit visit);

    _Requires_lock_held_(ObjectTreeNode::sc_treeLock) void WriteBanner(DumpWriter& writer, ObjectTreeNode& node);
    _Requires_lock_held_(ObjectTreeNode::sc_treeLock) void WriteDescriptions(DumpWriter& writer, ObjectTreeNode& node,
                                                                            kstd::WString path);
    _Requires_lock_held_(ObjectTreeNode::sc_treeLock) void WriteObjectInfo(DumpWriter& writer, ObjectTreeNode& node,
                                                                          kstd::WString path);
    void WriteSubInfo(DumpWriter& writer, InfoNode& node, kstd::WString path);

    kstd::ClassSignature<0x0C> m_classSignature;
    ObjectTreeNode* m_root = nullptr;
    _Guarded_by_(ObjectTreeNode::sc_treeLock) kstd::List<ULONG64> m_sessions;
};
