#pragma once
// Makes the device's OS services under the given tree parent; nothing is
// initialised. An empty reference when the allocation fails.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsServices.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services {

class OsServicesFactory {
public:
    OsServicesFactory() = default;
    virtual ~OsServicesFactory() = default;

    OsServicesFactory(const OsServicesFactory&) = delete;
    OsServicesFactory& operator=(const OsServicesFactory&) = delete;

    virtual void Create(kstd::SharedPointer<OsServices>& osServices, ObjectTreeNode* parent);

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x52;
};

}  // namespace os_services
