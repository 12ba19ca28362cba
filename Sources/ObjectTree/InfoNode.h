#pragma once
// A small named, dumpable object that a component owns through a shared
// reference and attaches to itself for extra dump text: the component log,
// the event histories, the configuration view, the build information.
//
// An info node has no parent link, no log, no lock and no tree-wide
// references; it is walked by the dumps, the statistics reset, the lookup by
// path and the views exactly like a component, always under the tree lock the
// walker holds. Subclasses fill the two hooks and guard their own changing
// data with their own lock. Child info nodes are dumped, reset and found with
// their parent; they are added before the node is shared with a tree.
#include "ObjectTree/ObjectNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class UidGenerator;

class InfoNode : public ObjectNode {
public:
    ~InfoNode() override;

    ULONG64 GetUid() const { return m_uid; }
    const kstd::WString& GetName() const override;
    void WriteName(DumpWriter& writer) override;

    void ResetStatistics(bool recursive) override;
    void DumpBody(DumpWriter& writer, ULONG format, bool recursive) override;
    // The node the path names: this node when the path is its UID alone, else a
    // child's answer for the rest. Null when no node matches.
    ObjectNode* FindByPath(kstd::List<ULONG64> path);

    const kstd::List<kstd::SharedPointer<InfoNode>>& GetChildren() const { return m_children; }
    // An empty reference is dropped; a child whose list element cannot be had is left out.
    void AddChild(kstd::SharedPointer<InfoNode> child);

    bool IsHiddenFromDescription() const { return m_hiddenFromDescription; }
    void HideFromDescription() { m_hiddenFromDescription = true; }

    // For the walkers that hold a position inside a path instead of copies of it.
    ObjectNode* FindByPathFrom(const kstd::ListNode<ULONG64>* position, const kstd::ListNode<ULONG64>* end);

protected:
    // Takes its UID from the source and keeps no reference to it.
    InfoNode(const kstd::WString& name, kstd::SharedPointer<UidGenerator> uidSource, ULONG importance);

    // Clears the node's own statistics.
    virtual void OnResetStatistics();
    // Writes the node's own text.
    virtual void DumpContents(DumpWriter& writer);

private:
    kstd::ClassSignature<0x09> m_classSignature;
    ULONG64 m_uid;
    kstd::WString m_name;
    kstd::List<kstd::SharedPointer<InfoNode>> m_children;
    bool m_hiddenFromDescription = false;
};
