#pragma once
// Receives the attributes components export: the object's name, the
// attribute's name and its value, either as a 64-bit number or as text.
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/WString.h"

class AttributeSink {
public:
    virtual ~AttributeSink() = default;

    // Counters arrive here. A sink that keeps only text receives the number
    // in decimal through the text entry.
    virtual void AddAttribute(const kstd::WString& objectName, const kstd::WString& attributeName, ULONG64 value)
    {
        AddAttribute(objectName, attributeName, kstd::ToWString(kstd::NumberFormat<ULONG64>{value, 10, 10}));
    }

    virtual void AddAttribute(const kstd::WString& objectName, const kstd::WString& attributeName,
                              const kstd::WString& value) = 0;
};
