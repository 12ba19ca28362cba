/*
 * Turns one object tree into text views and serves the dump, reset and session calls made by UID
 * path. Each public call goes through WalkTextView or VisitNodeAt, or takes the tree lock itself,
 * so a missing root, a non-text view format or a lock that was not taken means nothing is done.
 * The views recurse from the root. Each level copies the path text built so far, appends its own
 * UID and a comma, and hands the copy to its info nodes and children. The by-path calls pass the
 * UID list to the root's FindByPath and run a dump or a reset on the node it finds.
 */
#include "ObjectTree/ObjectTreeDumper.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"

namespace {

constexpr WCHAR sc_equalsLine[] =
    u"==========================================================================================\n";
constexpr WCHAR sc_dotsLine[] =
    u"..........................................................................................\n";
constexpr WCHAR sc_bannerLine[] =
    u"-=-=-=-=-=--=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-==-=-=-=-=-=-=-=-=-=\n";

// Both views print UIDs and importances through this single conversion.
kstd::WString Decimal(ULONG64 value) { return kstd::ToWString(kstd::NumberFormat<ULONG64>{value, 10, 10}); }

// The path texts are built with the string operations whose status the
// views do not look at: a text that could not grow stays as it was.
void AppendUid(kstd::WString& path, ULONG64 uid) { path += Decimal(uid); }
void AppendComma(kstd::WString& path) { path += kstd::WString(u","); }

// "] [Serialized As: ", each format's name and ",", "] [Importance: " and the importance.
void WriteFormatsAndImportance(DumpWriter& writer, ObjectNode& node)
{
    WriteDumpText(writer, u"] [Serialized As: ");
    kstd::List<ULONG> formats = node.GetSerializationFormats();
    // The base node's list holds only text, so this loop writes "Text," and leaves the trailing
    // comma in place.
    for (ULONG format : formats) {
        if (format == sc_dumpFormatText) {
            WriteDumpText(writer, u"Text");
        } else {
            WriteDumpText(writer, u"Unknown");
        }
        WriteDumpText(writer, u",");
    }
    WriteDumpText(writer, u"] [Importance: ");
    WriteDumpText(writer, Decimal(node.GetImportance()));
}

// The path, the name and the formats and importance, then "]\n".
void WriteNodeLine(DumpWriter& writer, const kstd::WString& path, ObjectNode& node)
{
    WriteDumpText(writer, path);
    WriteDumpText(writer, u"] [Description: ");
    // Text is passed here whatever format the view was asked for; the walk has already refused any
    // other format.
    node.DumpHeader(writer, sc_dumpFormatText);
    WriteFormatsAndImportance(writer, node);
    WriteDumpText(writer, u"]\n");
}

}  // namespace

ObjectTreeDumper::~ObjectTreeDumper()
{
    // Runs without the tree lock and empties the session list from the front.
    while (m_sessions.GetCount() != 0) {
        m_sessions.Erase(m_sessions.GetFirst());
    }
}

template <typename Walk>
void ObjectTreeDumper::WalkTextView(ULONG format, Walk walk)
{
    // The format is checked first, so a non-text request never touches the lock.
    if (format != sc_dumpFormatText || m_root == nullptr) {
        return;
    }
    LockHolder held(m_root->GetTreeLock());
    // When the holder reports that the lock was not taken, the view writes nothing rather than
    // walk the tree unlocked.
    if (!held.IsHeld()) {
        return;
    }
    // The walk runs while `held` is in scope, so the lock is released only after the last write.
    walk();
}

template <typename Visit>
void ObjectTreeDumper::VisitNodeAt(kstd::List<ULONG64> path, Visit visit)
{
    if (m_root == nullptr) {
        return;
    }
    LockHolder held(m_root->GetTreeLock());
    if (!held.IsHeld()) {
        return;
    }
    // The pointer that comes back is used only inside this scope, while the lock is still held.
    ObjectNode* node = m_root->FindByPath(kstd::move(path));
    if (node != nullptr) {
        visit(*node);
    }
}

void ObjectTreeDumper::WriteBannerView(DumpWriter& writer, ULONG format)
{
    WalkTextView(format, [&]() _Requires_lock_held_(ObjectTreeNode::sc_treeLock) { WriteBanner(writer, *m_root); });
}

void ObjectTreeDumper::WriteBanner(DumpWriter& writer, ObjectTreeNode& node)
{
    // A node that is neither dumpable nor has info nodes gets no frame, but its children are still
    // visited below.
    if (node.IsDumpable() || node.HasInfoNodes()) {
        WriteDumpText(writer, sc_bannerLine);
        if (node.IsDumpable()) {
            node.DumpHeader(writer, sc_dumpFormatText);
            WriteDumpText(writer, u"\n");
            WriteDumpText(writer, sc_dotsLine);
            // The body is not recursive because this walk visits every child itself; a recursive
            // body would print each subtree twice.
            node.DumpBody(writer, sc_dumpFormatText, false);
            WriteDumpText(writer, u"\n");
        }
        for (const kstd::SharedPointer<InfoNode>& infoNode : node.GetInfoNodes()) {
            WriteDumpText(writer, sc_equalsLine);
            infoNode->DumpHeader(writer, sc_dumpFormatText);
            WriteDumpText(writer, u"\n");
            WriteDumpText(writer, sc_dotsLine);
            // Info nodes are dumped recursively because the walk does not descend into their
            // children.
            infoNode->DumpBody(writer, sc_dumpFormatText, true);
            WriteDumpText(writer, u"\n");
        }
        WriteDumpText(writer, sc_bannerLine);
    }
    for (ObjectTreeNode* child : node.GetChildren()) {
        WriteBanner(writer, *child);
    }
}

void ObjectTreeDumper::WriteDescriptionView(DumpWriter& writer, ULONG format)
{
    WalkTextView(format, [&]() _Requires_lock_held_(ObjectTreeNode::sc_treeLock) {
        // The path starts as "[" so that, for a root with UID 1, its line begins "[1]
        // [Description: ".
        WriteDescriptions(writer, *m_root, kstd::WString(u"["));
    });
}

void ObjectTreeDumper::WriteDescriptions(DumpWriter& writer, ObjectTreeNode& node, kstd::WString path)
{
    // For example, root UID 1 with dumpable child UID 5 and a visible info node UID 9 on that
    // child gives "[1", then "[1,5", then "[1,5,9".
    AppendUid(path, node.GetUid());
    // A component that is not dumpable writes no line, but its UID still appears in the paths of
    // its info nodes and children.
    if (node.IsDumpable()) {
        WriteNodeLine(writer, path, node);
    }
    AppendComma(path);
    for (const kstd::SharedPointer<InfoNode>& infoNode : node.GetInfoNodes()) {
        if (infoNode->IsHiddenFromDescription()) {
            continue;
        }
        // Each info node gets its own copy, so sibling UIDs do not pile up in the shared prefix.
        kstd::WString infoPath(path);
        AppendUid(infoPath, infoNode->GetUid());
        WriteNodeLine(writer, infoPath, *infoNode);
    }
    for (ObjectTreeNode* child : node.GetChildren()) {
        // The path is passed by value, so every child starts from this node's prefix and not from
        // a sibling's.
        WriteDescriptions(writer, *child, path);
    }
}

void ObjectTreeDumper::WriteObjectInfoView(DumpWriter& writer, ULONG format)
{
    WalkTextView(format, [&]() _Requires_lock_held_(ObjectTreeNode::sc_treeLock) {
        WriteObjectInfo(writer, *m_root, kstd::WString(u"["));
    });
}

void ObjectTreeDumper::WriteObjectInfo(DumpWriter& writer, ObjectTreeNode& node, kstd::WString path)
{
    AppendUid(path, node.GetUid());
    // Every component gets a line here, dumpable or not; the formats and importance are added only
    // for dumpable ones. With the path this gives lines such as "[Object][1] [Description: name]
    // ...".
    WriteDumpText(writer, u"[Object]");
    WriteDumpText(writer, path);
    WriteDumpText(writer, u"] [Description: ");
    node.DumpHeader(writer, sc_dumpFormatText);
    if (node.IsDumpable()) {
        WriteFormatsAndImportance(writer, node);
    }
    WriteDumpText(writer, u"]\n");
    AppendComma(path);
    // Unlike the description view, this loop does not skip info nodes hidden from the description.
    for (const kstd::SharedPointer<InfoNode>& infoNode : node.GetInfoNodes()) {
        kstd::WString infoPath(path);
        AppendUid(infoPath, infoNode->GetUid());
        WriteDumpText(writer, u"[Info]");
        WriteNodeLine(writer, infoPath, *infoNode);
        AppendComma(infoPath);
        // Child info nodes are listed depth first, each one's children directly after it.
        for (const kstd::SharedPointer<InfoNode>& child : infoNode->GetChildren()) {
            WriteSubInfo(writer, *child, infoPath);
        }
    }
    for (ObjectTreeNode* child : node.GetChildren()) {
        WriteObjectInfo(writer, *child, path);
    }
}

// Reached only from WriteObjectInfo and from itself, so it always runs under the lock that the
// view holds.
void ObjectTreeDumper::WriteSubInfo(DumpWriter& writer, InfoNode& node, kstd::WString path)
{
    AppendUid(path, node.GetUid());
    WriteDumpText(writer, u"[SubInfo]");
    WriteNodeLine(writer, path, node);
    AppendComma(path);
    for (const kstd::SharedPointer<InfoNode>& child : node.GetChildren()) {
        WriteSubInfo(writer, *child, path);
    }
}

// The path is handed on by move: a copy that finds no memory drops UIDs, and
// a shortened path names another node (the root, for a path cut to its first UID).
void ObjectTreeDumper::DumpNode(DumpWriter& writer, ULONG format, kstd::List<ULONG64> path)
{
    // The service-level call always dumps the whole subtree below the node it finds.
    DumpNode(writer, format, kstd::move(path), true);
}

void ObjectTreeDumper::DumpNode(DumpWriter& writer, ULONG format, kstd::List<ULONG64> path, bool recursive)
{
    // The format is passed through unchanged; for a component, DumpBody writes its own dump only
    // when the format is text.
    VisitNodeAt(kstd::move(path), [&](ObjectNode& node) { node.DumpBody(writer, format, recursive); });
}

void ObjectTreeDumper::ResetNodeStatistics(kstd::List<ULONG64> path)
{
    // The service-level call always resets recursively.
    ResetNodeStatistics(kstd::move(path), true);
}

void ObjectTreeDumper::ResetNodeStatistics(kstd::List<ULONG64> path, bool recursive)
{
    VisitNodeAt(kstd::move(path), [&](ObjectNode& node) { node.ResetStatistics(recursive); });
}

void ObjectTreeDumper::NoOp() {}

ULONG64 ObjectTreeDumper::OpenSession(ULONG64 factor, ULONG64& value)
{
    // Without a UID source no number can be handed out, so 0 is returned and `value` is left
    // untouched.
    if (m_root == nullptr || !m_root->GetUidSource()) {
        return 0;
    }
    LockHolder held(m_root->GetTreeLock());
    if (!held.IsHeld()) {
        return 0;
    }
    // The number is drawn before the insert, so a failed insert still uses it up. For session 7, a
    // factor of 0 gives a value of 7 and a factor of 3 gives 21; the unsigned product wraps on
    // overflow.
    ULONG64 session = m_root->GetUidSource()->Next();
    if (m_sessions.TryInsert(m_sessions.GetEnd(), session)) {
        value = (factor != 0 ? factor : 1) * session;
    }
    // The count is returned whether or not the insert succeeded; success shows only in `value`
    // being written.
    return m_sessions.GetCount();
}

ULONG64 ObjectTreeDumper::CloseSession(ULONG64 session)
{
    if (m_root == nullptr) {
        return 0;
    }
    LockHolder held(m_root->GetTreeLock());
    if (!held.IsHeld()) {
        return 0;
    }
    // The next element is saved before Erase, so every match is removed. For sessions [4, 7, 4],
    // closing 4 leaves [7] and returns 1; an unknown number returns the count unchanged.
    auto node = m_sessions.GetFirst();
    while (m_sessions.GetCount() != 0 && node != m_sessions.GetEnd()) {
        auto next = node->GetNext();
        if (node->GetValue() == session) {
            m_sessions.Erase(node);
        }
        node = next;
    }
    return m_sessions.GetCount();
}

bool ObjectTreeDumper::IsSessionOpen(ULONG64 session)
{
    if (m_root == nullptr) {
        return false;
    }
    LockHolder held(m_root->GetTreeLock());
    if (!held.IsHeld()) {
        return false;
    }
    // A linear scan under the lock; a number that was opened twice and closed once still counts as
    // open.
    for (ULONG64 open : m_sessions) {
        if (open == session) {
            return true;
        }
    }
    return false;
}
