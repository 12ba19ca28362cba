#pragma once
// The factory of a component whose constructor takes only its parent: one
// make-shared of the component, handed out as `Interface`.
#include "Framework/ComponentFactory.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

// `ControlBlockTag` is the make-shared site's own tag.
template <typename Interface, typename Component, UCHAR ClassNumber, ULONG ControlBlockTag>
class ComponentFactoryOf final : public ComponentFactory<Interface> {
public:
    ComponentFactoryOf() = default;
    ~ComponentFactoryOf() override = default;

    void Create(kstd::SharedPointer<Interface>& component, ObjectTreeNode* parent) override
    {
        component = kstd::SharedPointer<Interface>(kstd::MakeShared<Component>(ControlBlockTag, parent));
    }

private:
    kstd::ClassSignature<ClassNumber> m_classSignature;
};

}  // namespace framework
