#pragma once
// Writes the device's entries into the system event log through the kernel's
// I/O error log. Made with the OS resources, which give it the device object;
// the framework's event viewer loggers write through it. Takes no lock: the
// device object is set before anything logs and not changed afterwards.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/EventLogWriter.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_resources {

// Tree node "OS Event Dispatcher", not dumpable.
class OsEventDispatcher final : public ObjectTreeNode, public EventLogWriter {
public:
    explicit OsEventDispatcher(ObjectTreeNode* parent);
    ~OsEventDispatcher() override = default;

    // The device object entries are written for; until it is set every entry is dropped.
    void SetDeviceObject(PDEVICE_OBJECT deviceObject) { m_deviceObject = deviceObject; }

    void WriteEntry(ULONG eventCode, const void* dumpData, UCHAR dumpSize,
                    const kstd::WString* insertionString) override;

private:
    kstd::ClassSignature<0xBC> m_classSignature;
    PDEVICE_OBJECT m_deviceObject = nullptr;
};

}  // namespace os_resources
