#pragma once
// Test controls of the framework's object table.
#include <cstddef>
#include <cstdint>

#include "Platform/Testing/Pool.h"
#include "Platform/WdfObject.h"

namespace platform::wdf {

// Pool tag of every framework object's block: FailTag(kObjectTag) makes every
// framework create call fail with STATUS_INSUFFICIENT_RESOURCES.
constexpr uint32_t kObjectTag = platform::pool::MakeTag("WdfO");

// Objects whose deletion has not completed.
size_t LiveObjectCount();
// The handle still names an object (a child stays live until its parent's deletion completes).
bool IsLive(WDFOBJECT handle);
// The handle the latest successful create call made (it may be deleted since),
// or null: how a test reaches an object the driver keeps to itself.
WDFOBJECT NewestObject();

// Frees every framework object without calling the driver, empties the
// executive's queues and forgets power-setting registrations (between tests).
void Reset();

}  // namespace platform::wdf
