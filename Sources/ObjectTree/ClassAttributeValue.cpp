/*
 * Passes the text request on to the held object; without one the text is empty.
 */
#include "ObjectTree/ClassAttributeValue.h"

kstd::WString ClassAttributeValue::ValueText() const
{
    if (!m_object) {
        return kstd::WString();
    }
    return m_object->ValueText();
}
