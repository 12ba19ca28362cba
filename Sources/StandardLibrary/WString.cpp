/*
 * Holds the one explicit instantiation of BasicString for WString and WCHAR.
 */
#include "StandardLibrary/WString.h"

namespace kstd {

template class BasicString<WString, WCHAR>;

}  // namespace kstd
