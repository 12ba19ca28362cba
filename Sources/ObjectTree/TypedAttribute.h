#pragma once
// One stored configuration attribute. It is made once with make-shared, kept
// in its collection for the store's lifetime, and changed in place under the
// collection's lock. The owner is the identity of the writer that added it;
// it is only ever compared for equality and never changes.
#include "ObjectTree/AccessMode.h"
#include "StandardLibrary/WString.h"

template <typename TValue>
struct TypedAttribute {
    TValue value;
    kstd::WString name;
    AccessMode accessMode;
    ULONG64 owner;
};
