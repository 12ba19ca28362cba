// Builds the device's root object by passing a fixed product name and the caller's lock, UID
// source, configuration store, logger and instance name to the framework's DeviceContext.
#define SOURCE_FILE_NUMBER SourceFileProductVaskDeviceContext

#include "ProductVask/ProductVaskDeviceContext.h"

#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

// The four shared pointers are moved into the base, so the caller must not rely on its own copies
// after this call.
ProductVaskDeviceContext::ProductVaskDeviceContext(kstd::SharedPointer<Lock>&& treeLock,
                                                   kstd::SharedPointer<UidGenerator>&& uidSource,
                                                   kstd::SharedPointer<AttributesStore>&& configurationStore,
                                                   kstd::SharedPointer<ComponentLogger>&& logger,
                                                   const kstd::WString& instanceName)
    : DeviceContext(kstd::WString(u"VasK LAN Adapter"), kstd::move(treeLock), kstd::move(uidSource),
                    kstd::move(configurationStore), kstd::move(logger), instanceName)
{
    // Traces construction under the device-context flag.
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceContext::ProductVaskDeviceContext");
}

ProductVaskDeviceContext::~ProductVaskDeviceContext() = default;

}  // namespace product_vask
