/*
 * Implements the tree node: registration with its parent under the shared lock, the hand-over of
 * its children when it is destroyed, and the recursive reset, dump and path lookup that callers
 * run while holding that lock. A child copies its parent's lock reference in the initializer and
 * only then takes it, so all nodes of one tree serialize on one lock object. Parent and child are
 * linked by plain pointers in both directions, m_parent and the parent's m_children. AddChild,
 * RemoveChild, SetParent and Detach keep those two sides in step.
 */
#include "ObjectTree/ObjectTreeNode.h"

#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/StringFactory.h"

ObjectTreeNode::ObjectTreeNode(const kstd::WString& name, ObjectTreeNode* parent, bool dumpable, ULONG importance)
    : NamedObject(name, parent),
      ObjectNode(importance),
      m_treeLock(parent != nullptr ? parent->m_treeLock : kstd::SharedPointer<Lock>()),
      m_dumpable(dumpable)
{
    // A parentless node built here keeps an empty lock reference and registers nowhere.
    if (parent == nullptr) {
        return;
    }
    // The lock is taken through this node's own copy of the parent's reference, made in the
    // initializer.
    LockHolder holder(GetTreeLock());
    parent->AddChild(this);
}

ObjectTreeNode::ObjectTreeNode(const kstd::WString& name, kstd::SharedPointer<Lock>&& treeLock,
                               kstd::SharedPointer<UidGenerator>&& uidSource,
                               kstd::SharedPointer<AttributesStore>&& configurationStore,
                               const kstd::WString& instanceName, bool dumpable, ULONG importance)
    : NamedObject(name, uidSource, kstd::move(configurationStore), kstd::StringFactory::MakeString(instanceName)),
      ObjectNode(importance),
      m_treeLock(kstd::move(treeLock)),
      m_dumpable(dumpable)
{
    // Clears the caller's reference, which NamedObject was given without a move.
    uidSource.Reset();
}

ObjectTreeNode::~ObjectTreeNode()
{
    {
        // Detaching under the lock lets no walk see the node half removed.
        LockHolder holder(GetTreeLock());
        Detach();
    }
    // The node's lock reference is dropped only after the holder's scope has ended, so the lock is
    // never released through a freed object.
    m_treeLock.Reset();
    // An info node whose last reference this was goes here, outside the lock.
    while (m_infoNodes.GetCount() != 0) {
        m_infoNodes.Erase(m_infoNodes.GetFirst());
    }
    while (m_children.GetCount() != 0) {
        m_children.Erase(m_children.GetFirst());
    }
}

const kstd::WString& ObjectTreeNode::GetName() const
{
    return NamedObject::GetName();
}

void ObjectTreeNode::WriteName(DumpWriter& writer)
{
    // The writer takes a length in bytes: a 6-character name is written as 12 bytes. A name with
    // no buffer is written as zero bytes from an empty literal, so the writer never receives a
    // null pointer.
    const kstd::WString& name = GetName();
    static const WCHAR sc_noText[] = u"";
    if (name.GetBuffer() == nullptr) {
        writer.Write(sc_noText, 0);
        return;
    }
    writer.Write(name.GetBuffer(), name.GetLength() * sizeof(WCHAR));
}

void ObjectTreeNode::AddInfoNode(kstd::SharedPointer<InfoNode> infoNode, bool hideFromDescription)
{
    if (!infoNode) {
        return;
    }
    LockHolder holder(GetTreeLock());
    // The hide flag is set before the node joins the list, under the same lock, so no view can see
    // it unflagged.
    if (hideFromDescription) {
        infoNode->HideFromDescription();
    }
    // Info nodes are appended, so the dumps and views list them in the order they were added.
    m_infoNodes.Insert(m_infoNodes.GetEnd(), infoNode);
}

// A child whose list element cannot be had stays out of the list, and then
// keeps no link to its parent either: otherwise, once that parent was gone,
// the child's own destruction would reach back into freed memory.
void ObjectTreeNode::AddChild(ObjectTreeNode* child)
{
    child->m_parent = m_children.TryInsert(m_children.GetEnd(), child) ? this : nullptr;
}

void ObjectTreeNode::RemoveChild(ObjectTreeNode* child)
{
    // The next element is saved before Erase, so every entry for the child is removed, duplicates
    // included.
    auto node = m_children.GetFirst();
    while (node != m_children.GetEnd() && m_children.GetCount() != 0) {
        auto next = node->GetNext();
        if (node->GetValue() == child) {
            m_children.Erase(node);
        }
        node = next;
    }
}

void ObjectTreeNode::SetParent(ObjectTreeNode* parent)
{
    // The old link is removed from both sides before the new parent is linked; a null parent
    // leaves the node parentless.
    if (m_parent != nullptr) {
        m_parent->RemoveChild(this);
        m_parent = nullptr;
    }
    if (parent != nullptr) {
        parent->AddChild(this);
    }
}

// Moves the remaining children, the most recently registered first, to the
// end of the parent's list; without a parent they become parentless.
void ObjectTreeNode::Detach()
{
    // For example, if parent P has children [A, X] and X has [c1, c2], destroying X leaves P with
    // [A, c2, c1].
    if (m_parent != nullptr) {
        m_parent->RemoveChild(this);
        while (m_children.GetCount() != 0) {
            ObjectTreeNode* child = m_children.GetLast()->GetValue();
            RemoveChild(child);
            // m_parent is cleared first so that SetParent does not try again to remove the child
            // from this node, which RemoveChild has just done.
            child->m_parent = nullptr;
            child->SetParent(m_parent);
        }
        m_parent = nullptr;
        return;
    }
    // At the top, the children are unlinked from the back and left with a null parent, so their
    // own destruction does not reach this node.
    while (m_children.GetCount() != 0) {
        ObjectTreeNode* child = m_children.GetLast()->GetValue();
        m_children.Erase(m_children.GetLast());
        child->m_parent = nullptr;
    }
}

void ObjectTreeNode::ResetStatistics(bool recursive)
{
    // The cast selects the component's own reset, not this override, which would call itself.
    static_cast<ObjectHolder*>(this)->ResetStatistics();
    if (!recursive) {
        return;
    }
    // Only info nodes are visited, and empty references are skipped.
    for (auto node = m_infoNodes.GetFirst(); node != m_infoNodes.GetEnd(); node = node->GetNext()) {
        kstd::SharedPointer<InfoNode> infoNode = node->GetValue();
        if (infoNode) {
            infoNode->ResetStatistics(recursive);
        }
    }
}

void ObjectTreeNode::DumpBody(DumpWriter& writer, ULONG format, bool recursive)
{
    if (format == sc_dumpFormatText) {
        Dump(writer);
    }
    if (!recursive) {
        return;
    }
    // The separator and the child and info dumps get the caller's format unchanged, even when this
    // node's own text was skipped.
    WriteDumpSeparator(writer, format);
    DumpChildren(writer, format);
    DumpInfoNodes(writer, format);
}

// A child that is not dumpable is skipped together with everything below it.
void ObjectTreeNode::DumpChildren(DumpWriter& writer, ULONG format)
{
    for (auto node = m_children.GetFirst(); node != m_children.GetEnd(); node = node->GetNext()) {
        ObjectTreeNode* child = node->GetValue();
        if (!child->IsDumpable()) {
            continue;
        }
        // Each child is framed as header, new line, recursive body, new line, separator.
        child->DumpHeader(writer, format);
        WriteDumpNewLine(writer, format);
        child->DumpBody(writer, format, true);
        WriteDumpNewLine(writer, format);
        WriteDumpSeparator(writer, format);
    }
}

void ObjectTreeNode::DumpInfoNodes(DumpWriter& writer, ULONG format)
{
    for (auto node = m_infoNodes.GetFirst(); node != m_infoNodes.GetEnd(); node = node->GetNext()) {
        kstd::SharedPointer<InfoNode> infoNode = node->GetValue();
        if (!infoNode) {
            continue;
        }
        infoNode->DumpHeader(writer, format);
        WriteDumpNewLine(writer, format);
        infoNode->DumpBody(writer, format, true);
        WriteDumpNewLine(writer, format);
        WriteDumpSeparator(writer, format);
    }
}

ObjectNode* ObjectTreeNode::FindByPath(kstd::List<ULONG64> path)
{
    // The path is held by value for the whole search, because the list positions handed down point
    // into it.
    return FindByPathFrom(path.GetFirst(), path.GetEnd());
}

// Intermediate components need not be dumpable; only the target must be.
ObjectNode* ObjectTreeNode::FindByPathFrom(const kstd::ListNode<ULONG64>* position,
                                           const kstd::ListNode<ULONG64>* end)
{
    // An empty path or a first UID that does not match yields null. For example, [1, 5, 9] from
    // root UID 1 matches the root, then child 5 with [9] left, then the node whose UID is 9.
    if (position == end || position == nullptr || position->GetValue() != GetUid()) {
        return nullptr;
    }
    const kstd::ListNode<ULONG64>* rest = position->GetNext();
    if (rest == end) {
        // A matching component that is not dumpable yields null, and the caller goes on to try the
        // next sibling.
        return m_dumpable ? static_cast<ObjectNode*>(this) : nullptr;
    }
    // Children are searched before info nodes, and the first match wins, so a duplicated UID
    // resolves to the earlier child.
    for (auto node = m_children.GetFirst(); node != m_children.GetEnd(); node = node->GetNext()) {
        ObjectNode* found = node->GetValue()->FindByPathFrom(rest, end);
        if (found != nullptr) {
            return found;
        }
    }
    for (auto node = m_infoNodes.GetFirst(); node != m_infoNodes.GetEnd(); node = node->GetNext()) {
        kstd::SharedPointer<InfoNode>& infoNode = node->GetValue();
        if (!infoNode) {
            continue;
        }
        ObjectNode* found = infoNode->FindByPathFrom(rest, end);
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}
