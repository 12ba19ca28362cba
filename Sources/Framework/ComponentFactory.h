#pragma once
// Makes one component of a device under a given parent and hands it out as
// the interface its users hold. The device context builds its components
// through such factories; a product supplies its own.
//
// Create never binds or initialises what it makes. When an allocation fails
// the reference is empty and nothing stays allocated; the caller reports.
// PASSIVE_LEVEL, while the device is created.
#include "StandardLibrary/SharedPointer.h"

class ObjectTreeNode;

template <typename Interface>
class ComponentFactory {
public:
    virtual ~ComponentFactory() = default;

    virtual void Create(kstd::SharedPointer<Interface>& component, ObjectTreeNode* parent) = 0;

protected:
    ComponentFactory() = default;
    ComponentFactory(const ComponentFactory&) = delete;
    ComponentFactory& operator=(const ComponentFactory&) = delete;
};
