#pragma once
// Driver strings as test strings and back, so that expectations read as text.
#include <string>

#include "StandardLibrary/WString.h"

namespace testing_support {

// An empty string for a string without a buffer.
inline std::u16string Text(const kstd::WString& text)
{
    return text.GetBuffer() == nullptr ? std::u16string() : std::u16string(text.GetBuffer(), text.GetLength());
}

inline kstd::WString W(const std::u16string& text) { return kstd::WString(text.data(), text.size()); }

}  // namespace testing_support
