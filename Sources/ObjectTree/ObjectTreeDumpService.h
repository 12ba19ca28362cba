#pragma once
// The service through which one device's object tree is read as text and one
// node of it dumped or reset by its path of UIDs (the root's UID first), with
// the small list of open dump sessions. The clients are the device's
// diagnostic requests and its trace dump.
#include "ObjectTree/DumpWriter.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/List.h"

class ObjectTreeDumpService {
public:
    virtual ~ObjectTreeDumpService() = default;

    // One line per dumpable component and per visible info node.
    virtual void WriteDescriptionView(DumpWriter& writer, ULONG format) = 0;
    // The dump text of every dumpable component and every info node, framed.
    virtual void WriteBannerView(DumpWriter& writer, ULONG format) = 0;
    // The body of the node the path names, recursively; nothing when none.
    virtual void DumpNode(DumpWriter& writer, ULONG format, kstd::List<ULONG64> path) = 0;
    // The reset of the node the path names, recursively; nothing when none.
    virtual void ResetNodeStatistics(kstd::List<ULONG64> path) = 0;
    virtual bool IsSessionOpen(ULONG64 session) = 0;
    virtual void NoOp() = 0;
    // Opens a session under a new number from the tree's UID source, hands
    // out (factor, or 1 for 0) times that number, and returns the number of
    // open sessions.
    virtual ULONG64 OpenSession(ULONG64 factor, ULONG64& value) = 0;
    // Closes every session of that number; returns the number still open.
    virtual ULONG64 CloseSession(ULONG64 session) = 0;

protected:
    ObjectTreeDumpService() = default;
    ObjectTreeDumpService(const ObjectTreeDumpService&) = delete;
    ObjectTreeDumpService& operator=(const ObjectTreeDumpService&) = delete;
};
