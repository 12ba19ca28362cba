/*
 * Holds a flag as a ULONG; Reset clears it to 0, which then reads as "false".
 */
#include "ObjectTree/BoolAttribute.h"

BoolAttribute::BoolAttribute(const kstd::WString& name, ULONG value) : Attribute(name), m_value(value) {}

kstd::WString BoolAttribute::ValueText() const
{
    return m_value != 0 ? kstd::WString(u"true") : kstd::WString(u"false");
}

void BoolAttribute::Reset()
{
    m_value = 0;
}
