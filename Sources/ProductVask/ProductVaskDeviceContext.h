#pragma once
// The root of one device's object tree: the framework's device context under
// the product's name. Everything else the root does (cleanup, the "Attributes
// Store" and "Build Info" nodes, the framework callbacks) is the framework's.
#include "Framework/DeviceContext.h"
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/ComponentLogger.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace product_vask {

// Tree root "VasK LAN Adapter".
class ProductVaskDeviceContext final : public framework::DeviceContext {
public:
    // The four references and the instance name go to the framework's root
    // unchanged. Cannot fail.
    ProductVaskDeviceContext(kstd::SharedPointer<Lock>&& treeLock, kstd::SharedPointer<UidGenerator>&& uidSource,
                             kstd::SharedPointer<AttributesStore>&& configurationStore,
                             kstd::SharedPointer<ComponentLogger>&& logger, const kstd::WString& instanceName);
    ~ProductVaskDeviceContext() override;

private:
    kstd::ClassSignature<0x16> m_classSignature;
};

}  // namespace product_vask
