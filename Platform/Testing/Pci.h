#pragma once
// Test controls of the PCI bus: the function whose configuration space the
// standard bus interface reads and writes (the device model attaches its own),
// and what became of the interface references the bus handed out.
#include <cstddef>
#include <cstdint>

#include "Platform/BusInterface.h"

namespace platform::pci {

// What answers the bus's configuration reads and writes; each returns the
// number of bytes transferred.
class ConfigSpaceSource {
public:
    virtual uint32_t Read(void* buffer, uint32_t offset, uint32_t length) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t offset, uint32_t length) = 0;

protected:
    ~ConfigSpaceSource() = default;
};

// The bus answers from the source attached last that is still attached. Once
// none is, queries fail and interfaces already handed out transfer nothing.
void AttachConfigSpace(ConfigSpaceSource& source);
void DetachConfigSpace(ConfigSpaceSource& source);

// References on the standard bus interface not yet dereferenced; dereferencing
// more often than referencing is a verifier stop.
size_t InterfaceReferenceCount();

// The next WdfFdoQueryForInterface fails with the status.
void FailNextQuery(NTSTATUS status);

// Calls of the interface's GetBusData and SetBusData since reset.
size_t GetBusDataCalls();
size_t SetBusDataCalls();

// The bound of a test whose code under test walks the configuration space in
// a loop: the GetBusData call after the next `calls` stops the run at once
// (platform::verifier::StopAtBound), so a walk that never ends fails fast.
// 0 removes the bound.
void LimitBusDataCalls(size_t calls);

// No reference, no failure, no calls counted (between tests). Attached
// sources stay: they detach themselves when they go.
void Reset();

}  // namespace platform::pci
