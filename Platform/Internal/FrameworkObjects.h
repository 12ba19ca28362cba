#pragma once
// For the platform's own areas, not for driver code: how one kind of framework
// object plugs into the object table. Each area derives its object's state from
// ObjectBody, creates objects with CreateObject and reaches them with Get<T>.
#include <memory>
#include <mutex>

#include "Platform/WdfObject.h"

namespace platform::wdf {

// Append kinds as areas need them.
enum class ObjectKind {
    Device,
    Queue,
    Request,
    SpinLock,
    WaitLock,
    Dpc,
    Timer,
    WorkItem,
    Interrupt,
    CommonBuffer,
    DmaEnabler,
    RegistryKey,
    NetAdapter,
    NetPacketQueue,
    NetConfiguration,
    Other,
};

// The kind-specific state of one object, owned by its record. A body's
// destructor must not call into the driver: it also runs when a test resets
// the platform with objects still alive.
class ObjectBody {
public:
    virtual ~ObjectBody() = default;
    virtual ObjectKind Kind() const = 0;
    // "DPC", "timer", ...: used in verifier messages.
    virtual const char* KindName() const = 0;
    // Runs when the object is cleaned up, after its children and before its own
    // cleanup callback, without the table lock: cancel what the object has
    // queued. It may call the driver (a work item is flushed).
    virtual void Dispose(WDFOBJECT self) { (void)self; }
};

struct CreateOptions {
    // The object's block comes from the tracked pool: an object left behind shows
    // as a leak and an injected allocation failure makes its creation fail.
    bool fromPool = true;
    // WdfObjectDelete may be called on it; the framework deletes the others.
    bool driverMayDelete = true;
    // The attributes must name a parent whose chain reaches a device.
    bool needsDeviceAncestor = false;
    // The parent when the attributes name none.
    WDFOBJECT defaultParent = nullptr;
};

// Creates an object from the driver's attributes (which may be null). `caller`
// names the framework call in verifier messages. Fails with
// STATUS_INSUFFICIENT_RESOURCES when the pool refuses the block and with
// STATUS_DELETE_PENDING when the parent is already being deleted.
NTSTATUS CreateObject(std::unique_ptr<ObjectBody> body, const WDF_OBJECT_ATTRIBUTES* attributes,
                      const char* caller, const CreateOptions& options, WDFOBJECT* handle);

// The framework's own deletion (device removal, request completion): the full
// sequence of WdfObjectDelete without the driver-side checks.
void DeleteObject(WDFOBJECT handle);

// The body of a handle that has not been freed, or null.
ObjectBody* Find(WDFOBJECT handle);
// The same, stopping the system for a freed or unknown handle.
ObjectBody& GetAny(WDFOBJECT handle, const char* caller);
// Stops the system when the handle is freed or of another kind. Do not keep the
// reference across a driver callback: the callback may delete the object.
template <class Body>
Body& Get(WDFOBJECT handle, const char* caller);
// Get for the driver's call of one of the object's methods: stops as well once
// the object's cleanup callback has run, after which the driver may reach only
// its context, from its destroy callback.
template <class Body>
Body& GetForMethod(WDFOBJECT handle, const char* caller);
// Stops when the object was cleaned up (see GetForMethod).
void CheckNotCleanedUp(WDFOBJECT handle, const char* caller);

WDFOBJECT GetParent(WDFOBJECT handle);
// Cleanup has begun: the object is on its way out with its parent or by itself.
bool IsBeingDeleted(WDFOBJECT handle);
// The nearest object of the kind, starting with the handle itself; null if none.
WDFOBJECT FindAncestor(WDFOBJECT handle, ObjectKind kind);
// The level the object's callbacks run at: its own, else its parents', else dispatch.
WDF_EXECUTION_LEVEL EffectiveExecutionLevel(WDFOBJECT handle);

// Guards the object table and the state of every body. Never held while a
// driver callback runs.
std::recursive_mutex& Lock();

[[noreturn]] void FailWrongKind(WDFOBJECT handle, const char* caller, const char* expected, const char* actual);

template <class Body>
Body& Get(WDFOBJECT handle, const char* caller)
{
    ObjectBody& body = GetAny(handle, caller);
    if (body.Kind() != Body::kKind) {
        FailWrongKind(handle, caller, Body::kKindName, body.KindName());
    }
    return static_cast<Body&>(body);
}

template <class Body>
Body& GetForMethod(WDFOBJECT handle, const char* caller)
{
    Body& body = Get<Body>(handle, caller);
    CheckNotCleanedUp(handle, caller);
    return body;
}

// Frees every object without calling the driver (between tests).
void ResetObjects();

}  // namespace platform::wdf
