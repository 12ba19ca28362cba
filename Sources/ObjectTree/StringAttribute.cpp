/*
 * Keeps a name and its own copy of a text value for the dump.
 */
#include "ObjectTree/StringAttribute.h"

#include "StandardLibrary/Move.h"

StringAttribute::StringAttribute(const kstd::WString& name, const kstd::WString& value)
    : Attribute(name), m_value(value)
{
}

kstd::WString StringAttribute::ValueText() const
{
    return m_value;
}

void StringAttribute::Clear()
{
    // The local takes the text over and frees it at the closing brace.
    kstd::WString emptied(kstd::move(m_value));
}
