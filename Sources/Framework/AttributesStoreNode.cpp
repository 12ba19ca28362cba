/*
 * Info node whose dump text is the shared configuration store, printed in the text dump format.
 */
#include "Framework/AttributesStoreNode.h"

#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/Move.h"

AttributesStoreNode::AttributesStoreNode(const kstd::WString& name, kstd::SharedPointer<UidGenerator>&& uidSource,
                                         kstd::SharedPointer<AttributesStore>&& store, ULONG importance)
    : InfoNode(name, kstd::move(uidSource), importance), m_store(kstd::move(store))
{
}

AttributesStoreNode::~AttributesStoreNode() = default;

void AttributesStoreNode::DumpContents(DumpWriter& writer)
{
    // A node built with an empty store dumps nothing.
    if (m_store) {
        m_store->Print(writer, sc_dumpFormatText);
    }
}
