/*
 * Provides the default importance accessors, a header that writes the node's name only for text,
 * and a format list that holds text alone.
 */
#include "ObjectTree/ObjectNode.h"

ULONG ObjectNode::GetImportance() const
{
    return m_importance;
}

void ObjectNode::SetImportance(ULONG importance)
{
    m_importance = importance;
}

void ObjectNode::DumpHeader(DumpWriter& writer, ULONG format)
{
    if (format == sc_dumpFormatText) {
        WriteName(writer);
    }
}

kstd::List<ULONG> ObjectNode::GetSerializationFormats() const
{
    kstd::List<ULONG> formats;
    formats.Insert(formats.GetEnd(), sc_dumpFormatText);
    return formats;
}
