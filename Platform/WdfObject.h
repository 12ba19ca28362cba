#pragma once
// Framework objects: handles with a parent, one typed context each, cleanup and
// destroy callbacks, and deletion.
//
// Deleting an object first cleans up its children (deepest first, newest child
// first), then runs its own cleanup callback; the destroy callbacks follow in
// the same order and the memory goes last. Until the deletion that took a child
// with it has completed, the child's handle stays valid (its context can still
// be read, deleting it again does nothing). Any use of a handle after that
// stops the system as the verifier would.
#include "Platform/NtTypes.h"
#include "Platform/NtStatus.h"

// Distinct handle types, all convertible to the generic WDFOBJECT.
#define WDF_DECLARE_HANDLE(name) \
    struct name##__;             \
    using name = name##__*

using WDFOBJECT = void*;
using PWDFOBJECT = WDFOBJECT*;

enum WDF_TRI_STATE {
    WdfFalse = 0,
    WdfTrue = 1,
    WdfUseDefault = 2,
};

enum WDF_EXECUTION_LEVEL {
    WdfExecutionLevelInvalid = 0,
    WdfExecutionLevelInheritFromParent = 1,
    WdfExecutionLevelPassive = 2,
    WdfExecutionLevelDispatch = 3,
};

enum WDF_SYNCHRONIZATION_SCOPE {
    WdfSynchronizationScopeInvalid = 0,
    WdfSynchronizationScopeInheritFromParent = 1,
    WdfSynchronizationScopeDevice = 2,
    WdfSynchronizationScopeQueue = 3,
    WdfSynchronizationScopeNone = 4,
};

using EVT_WDF_OBJECT_CONTEXT_CLEANUP = void(WDFOBJECT Object);
using PFN_WDF_OBJECT_CONTEXT_CLEANUP = EVT_WDF_OBJECT_CONTEXT_CLEANUP*;
using EVT_WDF_OBJECT_CONTEXT_DESTROY = void(WDFOBJECT Object);
using PFN_WDF_OBJECT_CONTEXT_DESTROY = EVT_WDF_OBJECT_CONTEXT_DESTROY*;

// Describes one context type: its name and size. One record per type; the
// record's address is the type's identity.
struct WDF_OBJECT_CONTEXT_TYPE_INFO {
    ULONG Size;
    const char* ContextName;
    size_t ContextSize;
};
using PCWDF_OBJECT_CONTEXT_TYPE_INFO = const WDF_OBJECT_CONTEXT_TYPE_INFO*;

struct WDF_OBJECT_ATTRIBUTES {
    ULONG Size;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP EvtCleanupCallback;
    PFN_WDF_OBJECT_CONTEXT_DESTROY EvtDestroyCallback;
    WDF_EXECUTION_LEVEL ExecutionLevel;
    WDF_SYNCHRONIZATION_SCOPE SynchronizationScope;
    WDFOBJECT ParentObject;
    // Bytes of context when larger than the type's own size.
    size_t ContextSizeOverride;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO ContextTypeInfo;
};
using PWDF_OBJECT_ATTRIBUTES = WDF_OBJECT_ATTRIBUTES*;

// No callbacks, no parent, no context; level and scope inherited from the parent.
inline void WDF_OBJECT_ATTRIBUTES_INIT(PWDF_OBJECT_ATTRIBUTES attributes)
{
    *attributes = WDF_OBJECT_ATTRIBUTES{};
    attributes->Size = sizeof(WDF_OBJECT_ATTRIBUTES);
    attributes->ExecutionLevel = WdfExecutionLevelInheritFromParent;
    attributes->SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
}

// The context of an object whose attributes named this type, or null when the
// object carries another type (or none). Stops on a deleted handle.
PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo);

// Deletes an object and its children. Harmless on an object that is already
// being deleted with its parent. Callable at or below DISPATCH_LEVEL.
void WdfObjectDelete(WDFOBJECT Object);

// A general object: nothing but its context, callbacks and children. Its
// parent is the attributes' ParentObject, else the framework driver. At or
// below DISPATCH_LEVEL.
_Must_inspect_result_ NTSTATUS WdfObjectCreate(PWDF_OBJECT_ATTRIBUTES Attributes, WDFOBJECT* Object);

// Declares a context type and its accessor:
//
//     struct OS_TIMER_CONTEXT { OsTimer* timer; };
//     WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(OS_TIMER_CONTEXT, GetOsTimerContext)
//     ...
//     WDF_OBJECT_ATTRIBUTES attributes;
//     WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, OS_TIMER_CONTEXT);
//     ... create the object with &attributes ...
//     GetOsTimerContext(timer)->timer = this;
//
// The context starts zeroed and lives as long as the object.
#define WDF_GET_CONTEXT_TYPE_INFO(type) (&WDF_##type##_TYPE_INFO)

#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, accessor)                                      \
    inline const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_##type##_TYPE_INFO = {                        \
        sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #type, sizeof(type)};                             \
    inline type* accessor(WDFOBJECT handle)                                                     \
    {                                                                                           \
        return static_cast<type*>(WdfObjectGetTypedContextWorker(handle, WDF_GET_CONTEXT_TYPE_INFO(type))); \
    }

#define WDF_DECLARE_CONTEXT_TYPE(type) WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, WdfObjectGet_##type)

#define WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(attributes, type) \
    ((attributes)->ContextTypeInfo = WDF_GET_CONTEXT_TYPE_INFO(type))

#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(attributes, type) \
    (WDF_OBJECT_ATTRIBUTES_INIT(attributes), (void)WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(attributes, type))
