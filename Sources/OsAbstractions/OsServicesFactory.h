#pragma once
// Makes the device's OS services under the given tree parent; nothing is
// initialised. An empty reference when the allocation fails.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsServices.h"
#include "StandardLibrary/ClassSignature.h"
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
    kstd::ClassSignature<0x52> m_classSignature;
};

}  // namespace os_services
