#pragma once
// The node interface that the dumps, the statistics reset, the lookup by path
// and the views see every node through, components and info nodes alike, and
// the importance each node carries. Text (format 0) is the only dump format;
// every dump writes nothing for any other.
#include "ObjectTree/DumpWriter.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/WString.h"

class ObjectNode {
public:
    virtual ~ObjectNode() = default;

    virtual void ResetStatistics(bool recursive) = 0;
    // Borrowed: valid while the node lives.
    virtual const kstd::WString& GetName() const = 0;
    virtual ULONG GetImportance() const;
    virtual void SetImportance(ULONG importance);
    // The node's name, for the text format.
    virtual void DumpHeader(DumpWriter& writer, ULONG format);
    virtual void DumpBody(DumpWriter& writer, ULONG format, bool recursive) = 0;
    // The formats the node can be dumped in: text only.
    virtual kstd::List<ULONG> GetSerializationFormats() const;
    virtual void WriteName(DumpWriter& writer) = 0;

    ObjectNode(const ObjectNode&) = delete;
    ObjectNode& operator=(const ObjectNode&) = delete;

protected:
    explicit ObjectNode(ULONG importance) : m_importance(importance) {}

private:
    kstd::ClassSignature<0x03> m_classSignature;
    ULONG m_importance;
};
