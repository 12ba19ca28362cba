#pragma once
// One unsigned integer configuration value of width T, shown in decimal
// without leading zeros.
#include <type_traits>

#include "ObjectTree/AttributeValue.h"
#include "StandardLibrary/NumberText.h"

template <typename T>
class UnsignedAttributeValue : public AttributeValue {
    static_assert(std::is_unsigned_v<T>, "configuration numbers are unsigned");

public:
    explicit UnsignedAttributeValue(T value = 0) : m_value(value) {}

    T GetValue() const { return m_value; }
    void SetValue(T value) { m_value = value; }

    kstd::WString ValueText() const override { return kstd::ToWString(kstd::NumberFormat<T>{m_value, 10, 10}); }

private:
    T m_value;
};
