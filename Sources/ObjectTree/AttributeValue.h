#pragma once
// The value object of a bool or UINT32 configuration attribute, and the
// object a Class attribute holds: something that can show itself as text.
#include "StandardLibrary/WString.h"

class AttributeValue {
public:
    virtual ~AttributeValue() = default;

    virtual kstd::WString ValueText() const = 0;
};
