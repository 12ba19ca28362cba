#pragma once
// The "Attributes Store" info node of the device context: its dump text is
// the configuration store's. The store is shared with the tree; the node only
// reads it, under the store's own collection locks.
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/InfoNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class UidGenerator;

class AttributesStoreNode final : public InfoNode {
public:
    AttributesStoreNode(const kstd::WString& name, kstd::SharedPointer<UidGenerator>&& uidSource,
                        kstd::SharedPointer<AttributesStore>&& store, ULONG importance);
    ~AttributesStoreNode() override;

protected:
    void DumpContents(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0x0B> m_classSignature;
    kstd::SharedPointer<AttributesStore> m_store;
};
