/*
 * Shows the stored bool in capitals, unlike the lowercase text of BoolAttribute.
 */
#include "ObjectTree/BoolAttributeValue.h"

kstd::WString BoolAttributeValue::ValueText() const
{
    return m_value ? kstd::WString(u"TRUE") : kstd::WString(u"FALSE");
}
