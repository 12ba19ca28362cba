/*
 * Implements an info node's name, its child list and three walks over the children: statistics
 * reset, dump body and lookup by a path of UIDs. Each walk visits m_children in the order they
 * were added, skips empty references and recurses into each child. The dump writes each child's
 * header and body, each followed by a new line, and in text format a separator after each child.
 * The lookup consumes one path element per level, starting with this node's own UID.
 */
#include "ObjectTree/InfoNode.h"

#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/UidGenerator.h"

// With no source the UID is 0; Reset drops the parameter's reference, so the node keeps none.
InfoNode::InfoNode(const kstd::WString& name, kstd::SharedPointer<UidGenerator> uidSource, ULONG importance)
    : ObjectNode(importance), m_uid(uidSource ? uidSource->Next() : 0), m_name(name)
{
    uidSource.Reset();
}

InfoNode::~InfoNode() = default;

const kstd::WString& InfoNode::GetName() const
{
    return m_name;
}

void InfoNode::WriteName(DumpWriter& writer)
{
    static const WCHAR sc_noText[] = u"";
    // A name with no buffer is written as zero bytes from a static empty string, so the writer
    // never receives a null pointer.
    if (m_name.GetBuffer() == nullptr) {
        writer.Write(sc_noText, 0);
        return;
    }
    // The length counts WCHARs and the writer takes bytes, so a 5-character name writes 10 bytes.
    writer.Write(m_name.GetBuffer(), m_name.GetLength() * sizeof(WCHAR));
}

void InfoNode::AddChild(kstd::SharedPointer<InfoNode> child)
{
    if (child) {
        // Appending at the end makes the dump, reset and lookup order the order of adding.
        m_children.Insert(m_children.GetEnd(), child);
    }
}

void InfoNode::OnResetStatistics() {}

void InfoNode::DumpContents(DumpWriter& writer)
{
    UNREFERENCED_PARAMETER(writer);
}

void InfoNode::ResetStatistics(bool recursive)
{
    // This node's own statistics are cleared before any child's; without recursion only this node
    // is cleared.
    OnResetStatistics();
    if (!recursive) {
        return;
    }
    for (auto node = m_children.GetFirst(); node != m_children.GetEnd(); node = node->GetNext()) {
        kstd::SharedPointer<InfoNode> child = node->GetValue();
        if (child) {
            child->ResetStatistics(recursive);
        }
    }
}

void InfoNode::DumpBody(DumpWriter& writer, ULONG format, bool recursive)
{
    // Only the text format writes the node's own contents; other formats get only the children's
    // headers and bodies.
    if (format == sc_dumpFormatText) {
        DumpContents(writer);
    }
    // Child info nodes belong to this node's own text: they are dumped whether
    // or not the caller asked for a recursive dump.
    for (auto node = m_children.GetFirst(); node != m_children.GetEnd(); node = node->GetNext()) {
        kstd::SharedPointer<InfoNode> child = node->GetValue();
        if (!child) {
            continue;
        }
        child->DumpHeader(writer, format);
        WriteDumpNewLine(writer, format);
        child->DumpBody(writer, format, recursive);
        WriteDumpNewLine(writer, format);
        if (format == sc_dumpFormatText) {
            WriteDumpSeparator(writer, format);
        }
    }
}

ObjectNode* InfoNode::FindByPath(kstd::List<ULONG64> path)
{
    // The path is a local copy, so the list positions handed down stay valid for the whole search.
    return FindByPathFrom(path.GetFirst(), path.GetEnd());
}

ObjectNode* InfoNode::FindByPathFrom(const kstd::ListNode<ULONG64>* position, const kstd::ListNode<ULONG64>* end)
{
    // Example: path [7, 12] at a node with UID 7 matches, and rest points at 12; a child with UID
    // 12 then finds rest == end and returns itself.
    if (position == end || position == nullptr || position->GetValue() != m_uid) {
        return nullptr;
    }
    const kstd::ListNode<ULONG64>* rest = position->GetNext();
    if (rest == end) {
        return this;
    }
    // The first child in list order that matches wins; later children are not asked.
    for (auto node = m_children.GetFirst(); node != m_children.GetEnd(); node = node->GetNext()) {
        kstd::SharedPointer<InfoNode>& child = node->GetValue();
        if (!child) {
            continue;
        }
        ObjectNode* found = child->FindByPathFrom(rest, end);
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}
