// The framework's object table. Handles are numbers that are never reused, so a
// stale handle is always recognised, even after its memory went to a new object.
#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Verifier.h"
#include "Platform/Testing/Wdf.h"

namespace platform::wdf {
namespace {

// Live until cleanup begins, CleaningUp while the object's children and body are cleaned up,
// CleanedUp from then until DeleteObject erases the record.
enum class State { Live, CleaningUp, CleanedUp };

// The body of objects made by WdfObjectCreate.
class GeneralBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::Other;
    static constexpr const char* kKindName = "general object";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
};

struct Record {
    std::unique_ptr<ObjectBody> body;
    WDFOBJECT parent = nullptr;
    std::vector<WDFOBJECT> children;  // creation order
    // CleanUp compares this counter with the value it last saw to know whether its saved scan
    // position still holds.
    uint64_t childrenChanged = 0;     // each child added or taken off counts
    State state = State::Live;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup = nullptr;
    PFN_WDF_OBJECT_CONTEXT_DESTROY destroy = nullptr;
    WDF_EXECUTION_LEVEL level = WdfExecutionLevelInheritFromParent;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO contextType = nullptr;
    void* block = nullptr;  // the context, zeroed
    // Decides whether FreeBlock returns the block to pool or to the C heap.
    bool fromPool = true;
    bool driverMayDelete = true;
};

struct Table {
    std::recursive_mutex lock;
    std::unordered_map<WDFOBJECT, Record> records;
    // Advances by 0x10 for each object and is never reset, not even by ResetObjects, so a handle
    // value is never handed out twice.
    uintptr_t nextId = 0x10000;
    // The most recently created handle. It is cleared only by ResetObjects, even after that object
    // is deleted.
    WDFOBJECT newest = nullptr;
};

Table& TheTable()
{
    // Never destroyed, so the table stays usable during static destruction.
    static Table* table = new Table();  // used until exit
    return *table;
}

// The caller holds the table lock. The pointer stays valid while other records are added, because
// unordered_map keeps element references across rehashing; only erasing this record ends it.
Record* FindRecord(WDFOBJECT handle)
{
    auto it = TheTable().records.find(handle);
    return it == TheTable().records.end() ? nullptr : &it->second;
}

Record& GetRecord(WDFOBJECT handle, const char* caller)
{
    Record* record = FindRecord(handle);
    if (record == nullptr) {
        platform::verifier::Fail("%s: handle %p was deleted or never created", caller, handle);
    }
    return *record;
}

// Nulls the pointer, so a second call does nothing.
void FreeBlock(Record& record)
{
    if (record.block == nullptr) {
        return;
    }
    if (record.fromPool) {
        ExFreePoolWithTag(record.block, kObjectTag);
    } else {
        std::free(record.block);
    }
    record.block = nullptr;
}

// Children first (newest first), then the object's own body and callback.
void CleanUp(WDFOBJECT handle)
{
    Table& table = TheTable();
    {
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        Record* record = FindRecord(handle);
        // The state check makes cleanup run once per object; a second call for an object already
        // cleaned up, or being cleaned up, returns.
        if (record == nullptr || record->state != State::Live) {
            return;
        }
        record->state = State::CleaningUp;
    }
    // The newest children found not live, which a later look skips (a child
    // cleaned up stays so): an object with thousands of children would cost
    // a look over all those cleaned up for each one left.
    size_t notLive = 0;
    uint64_t childrenSeen = 0;
    for (;;) {
        // A child's callback may delete a sibling or make a child: then the
        // next live child is looked for afresh.
        WDFOBJECT child = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(table.lock);
            // Still present: a record is erased only by DeleteObject, which waits until this
            // CleanUp has returned.
            Record& record = *FindRecord(handle);
            if (record.childrenChanged != childrenSeen) {
                childrenSeen = record.childrenChanged;
                notLive = 0;
            }
            const size_t childCount = record.children.size();
            // Scans from the newest child. For example, with children [A, B, C]: C is cleaned
            // first; on the next pass C is skipped and notLive becomes 1, so B follows, then A; at
            // notLive 3 nothing is left.
            for (; notLive < childCount; ++notLive) {
                const WDFOBJECT candidate = record.children[childCount - 1 - notLive];
                Record* childRecord = FindRecord(candidate);
                if (childRecord != nullptr && childRecord->state == State::Live) {
                    child = candidate;
                    break;
                }
            }
        }
        if (child == nullptr) {
            break;
        }
        // Called without the lock, so the child's Dispose and callbacks can use the table. The
        // recursion goes as deep as the tree.
        CleanUp(child);
    }
    ObjectBody* body;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup;
    {
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        Record& record = *FindRecord(handle);
        body = record.body.get();
        cleanup = record.cleanup;
    }
    // Called without the lock. The body is heap memory owned by the record, so the pointer
    // survives the map changing; a DeleteObject on this handle from here returns early while the
    // state is CleaningUp. The body's Dispose runs before the driver's cleanup callback.
    body->Dispose(handle);
    if (cleanup != nullptr) {
        cleanup(handle);
    }
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    FindRecord(handle)->state = State::CleanedUp;
}

// Each subtree comes before its parent, newest child first. For example, root R with children [A,
// B], where A has child A1, gives B, A1, A, R. The caller holds the lock.
void CollectPostOrder(WDFOBJECT handle, std::vector<WDFOBJECT>& order)
{
    Record* record = FindRecord(handle);
    if (record == nullptr) {
        return;
    }
    for (auto it = record->children.rbegin(); it != record->children.rend(); ++it) {
        CollectPostOrder(*it, order);
    }
    order.push_back(handle);
}

}  // namespace

// One recursive mutex serves the object table and the per-object state kept in bodies; queue and
// request code take it too.
std::recursive_mutex& Lock() { return TheTable().lock; }

NTSTATUS CreateObject(std::unique_ptr<ObjectBody> body, const WDF_OBJECT_ATTRIBUTES* attributes,
                      const char* caller, const CreateOptions& options, WDFOBJECT* handle)
{
    if (handle == nullptr) {
        platform::verifier::Fail("%s: no place for the new handle", caller);
    }
    *handle = nullptr;
    if (attributes != nullptr && attributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES)) {
        platform::verifier::Fail("%s: object attributes of size %u were not initialised", caller, attributes->Size);
    }
    WDFOBJECT parent = options.defaultParent;
    if (attributes != nullptr && attributes->ParentObject != nullptr) {
        parent = attributes->ParentObject;
    }
    size_t contextSize = 0;
    if (attributes != nullptr && attributes->ContextTypeInfo != nullptr) {
        // The larger size wins. For example, a type of 16 bytes with an override of 8 gives 16;
        // with an override of 64 it gives 64.
        contextSize = std::max(attributes->ContextTypeInfo->ContextSize, attributes->ContextSizeOverride);
    }

    Table& table = TheTable();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    if (parent != nullptr) {
        Record& parentRecord = GetRecord(parent, caller);
        // Refused before anything is allocated, so a parent that is going away gets no new
        // children. The unused body is freed when the call returns.
        if (parentRecord.state != State::Live) {
            return STATUS_DELETE_PENDING;
        }
    }
    if (options.needsDeviceAncestor && (parent == nullptr || FindAncestor(parent, ObjectKind::Device) == nullptr)) {
        platform::verifier::Fail("%s: the parent object must be a device or an object below one", caller);
    }

    Record record;
    record.fromPool = options.fromPool;
    // Every object gets a block, at least 1 byte, even without a context.
    size_t blockSize = contextSize == 0 ? 1 : contextSize;
    if (options.fromPool) {
        record.block = ExAllocatePool2(POOL_FLAG_NON_PAGED, blockSize, kObjectTag);
    } else {
        record.block = std::calloc(1, blockSize);
    }
    if (record.block == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    record.body = std::move(body);
    record.parent = parent;
    record.driverMayDelete = options.driverMayDelete;
    if (attributes != nullptr) {
        record.cleanup = attributes->EvtCleanupCallback;
        record.destroy = attributes->EvtDestroyCallback;
        // Without attributes, the record keeps its defaults: no callbacks, no context type, and an
        // execution level inherited from the parent.
        record.level = attributes->ExecutionLevel;
        record.contextType = attributes->ContextTypeInfo;
    }

    WDFOBJECT newHandle = reinterpret_cast<WDFOBJECT>(table.nextId);
    table.nextId += 0x10;
    table.records.emplace(newHandle, std::move(record));
    table.newest = newHandle;
    if (parent != nullptr) {
        Record& parentRecord = *FindRecord(parent);
        // Appended, which keeps children in creation order; the counter tells a cleanup under way
        // to scan again.
        parentRecord.children.push_back(newHandle);
        ++parentRecord.childrenChanged;
    }
    *handle = newHandle;
    return STATUS_SUCCESS;
}

// Works in three steps: cleanup of the whole subtree, then destroy callbacks in post-order, then
// erasing the records. Callbacks therefore still find their contexts until the last step.
void DeleteObject(WDFOBJECT handle)
{
    Table& table = TheTable();
    {
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        // A DeleteObject on an object whose cleanup is running, reached from inside that cleanup,
        // returns here; the deletion under way finishes the object.
        if (GetRecord(handle, "DeleteObject").state == State::CleaningUp) {
            return;  // called back from its own cleanup: the deletion under way finishes it
        }
    }
    CleanUp(handle);

    std::vector<WDFOBJECT> order;
    {
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        CollectPostOrder(handle, order);
    }
    for (WDFOBJECT object : order) {
        PFN_WDF_OBJECT_CONTEXT_DESTROY destroy;
        {
            std::lock_guard<std::recursive_mutex> guard(table.lock);
            destroy = FindRecord(object)->destroy;
        }
        if (destroy != nullptr) {
            // Called without the lock, while every handle of the subtree is still in the table.
            destroy(object);
        }
    }

    // Only now do the handles of the whole subtree go.
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Record& record = *FindRecord(handle);
    // Detaching from the parent bumps its counter, so a parent cleanup that is scanning its
    // children starts its scan again.
    if (Record* parent = FindRecord(record.parent)) {
        parent->children.erase(std::remove(parent->children.begin(), parent->children.end(), handle),
                               parent->children.end());
        ++parent->childrenChanged;
    }
    for (WDFOBJECT object : order) {
        FreeBlock(*FindRecord(object));
        table.records.erase(object);
    }
}

// Returns null for a deleted or unknown handle instead of failing the verifier.
ObjectBody* Find(WDFOBJECT handle)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Record* record = FindRecord(handle);
    return record == nullptr ? nullptr : record->body.get();
}

ObjectBody& GetAny(WDFOBJECT handle, const char* caller)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return *GetRecord(handle, caller).body;
}

void FailWrongKind(WDFOBJECT handle, const char* caller, const char* expected, const char* actual)
{
    platform::verifier::Fail("%s: handle %p is a %s, not a %s", caller, handle, actual, expected);
}

void CheckNotCleanedUp(WDFOBJECT handle, const char* caller)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Record& record = GetRecord(handle, caller);
    // Only CleanedUp counts. Calls made from the object's own cleanup, while it is CleaningUp,
    // still pass.
    if (record.state == State::CleanedUp) {
        platform::verifier::Fail("%s: %s %p was cleaned up: from then on the driver calls none of its methods", caller,
                                 record.body->KindName(), handle);
    }
}

WDFOBJECT GetParent(WDFOBJECT handle)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return GetRecord(handle, "GetParent").parent;
}

bool IsBeingDeleted(WDFOBJECT handle)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // True both while cleanup runs and after it, until the record is erased.
    return GetRecord(handle, "IsBeingDeleted").state != State::Live;
}

// Starts at the object itself, so a device asked for ObjectKind::Device returns its own handle.
WDFOBJECT FindAncestor(WDFOBJECT handle, ObjectKind kind)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (Record* record = FindRecord(handle); record != nullptr; record = FindRecord(record->parent)) {
        if (record->body->Kind() == kind) {
            return handle;
        }
        handle = record->parent;
    }
    return nullptr;
}

WDF_EXECUTION_LEVEL EffectiveExecutionLevel(WDFOBJECT handle)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (Record* record = FindRecord(handle); record != nullptr; record = FindRecord(record->parent)) {
        // The first explicit Passive or Dispatch level found up the parent chain wins; any other
        // value defers to the parent. With none found, the level is Dispatch.
        if (record->level == WdfExecutionLevelPassive || record->level == WdfExecutionLevelDispatch) {
            return record->level;
        }
    }
    return WdfExecutionLevelDispatch;
}

// Drops every record and frees its block without running Dispose or any callback. Because nextId
// is kept, handles from before the reset stay unknown.
void ResetObjects()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto& entry : TheTable().records) {
        FreeBlock(entry.second);
    }
    TheTable().records.clear();
    TheTable().newest = nullptr;
}

size_t LiveObjectCount()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Counts every record, including objects cleaned up but not yet erased.
    return TheTable().records.size();
}

// True for any record, whatever its state.
bool IsLive(WDFOBJECT handle) { return Find(handle) != nullptr; }

WDFOBJECT NewestObject()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return TheTable().newest;
}

}  // namespace platform::wdf

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo)
{
    using namespace platform::wdf;
    if (TypeInfo == nullptr) {
        platform::verifier::Fail("WdfObjectGetTypedContextWorker: no context type");
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Record& record = GetRecord(Handle, "WdfObjectGetTypedContextWorker");
    // The context is returned only for the very type-info pointer given at creation. Any other
    // type, or an object created without a context, gives null.
    return record.contextType == TypeInfo ? record.block : nullptr;
}

void WdfObjectDelete(WDFOBJECT Object)
{
    using namespace platform::wdf;
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfObjectDelete at level %u", KeGetCurrentIrql());
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Record& record = GetRecord(Object, "WdfObjectDelete");
        // Objects the framework owns, such as requests, fail the verifier even when already going.
        if (!record.driverMayDelete) {
            platform::verifier::Fail("WdfObjectDelete: %s objects are deleted by the framework, not by the driver",
                                     record.body->KindName());
        }
        // Deleting an object that is already being deleted does nothing.
        if (record.state != State::Live) {
            return;  // already going with its parent, or deleted from its own cleanup
        }
    }
    DeleteObject(Object);
}

NTSTATUS WdfObjectCreate(PWDF_OBJECT_ATTRIBUTES Attributes, WDFOBJECT* Object)
{
    using namespace platform::wdf;
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfObjectCreate at level %u", KeGetCurrentIrql());
    }
    CreateOptions options;
    // Without a parent in the attributes, the object becomes a child of the driver object.
    options.defaultParent = platform::driver::Driver();
    return CreateObject(std::make_unique<GeneralBody>(), Attributes, "WdfObjectCreate", options, Object);
}
