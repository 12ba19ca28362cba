/*
 * Allocates the OS services aggregate from pool under its own tag and hands back the reference,
 * empty when allocation fails; nothing is initialised here.
 */
#include "OsAbstractions/OsServicesFactory.h"

#include "StandardLibrary/PoolTag.h"

namespace os_services {
namespace {

constexpr ULONG sc_osServicesBlockTag = kstd::MakePoolTag("0051");

}  // namespace

void OsServicesFactory::Create(kstd::SharedPointer<OsServices>& osServices, ObjectTreeNode* parent)
{
    osServices = kstd::MakeShared<OsServices>(sc_osServicesBlockTag, parent);
}

}  // namespace os_services
