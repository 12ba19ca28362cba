#pragma once
// One bool configuration value, shown as "TRUE" or "FALSE".
#include "ObjectTree/AttributeValue.h"

class BoolAttributeValue final : public AttributeValue {
public:
    explicit BoolAttributeValue(bool value = false) : m_value(value) {}

    bool GetValue() const { return m_value; }
    void SetValue(bool value) { m_value = value; }

    kstd::WString ValueText() const override;

private:
    bool m_value;
};
