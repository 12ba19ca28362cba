#pragma once
// Receives the attributes components export: the object's name, the
// attribute's name and its value as text.
#include "StandardLibrary/WString.h"

class AttributeSink {
public:
    virtual ~AttributeSink() = default;

    virtual void AddAttribute(const kstd::WString& objectName, const kstd::WString& attributeName,
                              const kstd::WString& value) = 0;
};
