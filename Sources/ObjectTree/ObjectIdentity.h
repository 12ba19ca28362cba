#pragma once
// The naming interface of every component: who it is and which tree-wide
// names its traces carry. Implemented by NamedObject.
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

// A shared-reference slot owned by the tree root, reachable from every node
// built under it. Nothing in the tree fills it.
using RootSlot = kstd::SharedPointer<void>;

class ObjectIdentity {
public:
    virtual ~ObjectIdentity() = default;

    // Borrowed: valid while the object lives.
    virtual const kstd::WString& GetName() const = 0;
    virtual kstd::SharedPointer<kstd::WString> GetSharedName() const = 0;
    virtual kstd::SharedPointer<kstd::WString> GetInstanceName() const = 0;
    // The name, ", Object UID: " and the UID in decimal.
    virtual kstd::WString ToString() const = 0;
    // Null in a tree built without a root.
    virtual RootSlot* GetRootLink() const = 0;

protected:
    ObjectIdentity() = default;
    ObjectIdentity(const ObjectIdentity&) = delete;
    ObjectIdentity& operator=(const ObjectIdentity&) = delete;
};
