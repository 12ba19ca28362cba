#pragma once
// The value of a Class configuration attribute: a shared object that shows
// itself as text.
#include "ObjectTree/AttributeValue.h"
#include "StandardLibrary/SharedPointer.h"

class ClassAttributeValue final {
public:
    ClassAttributeValue() = default;
    explicit ClassAttributeValue(kstd::SharedPointer<AttributeValue> object) : m_object(kstd::move(object)) {}

    const kstd::SharedPointer<AttributeValue>& GetObject() const { return m_object; }

    // The held object's text.
    kstd::WString ValueText() const;

private:
    kstd::SharedPointer<AttributeValue> m_object;
};
