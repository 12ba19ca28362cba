/*
 * Instantiates BasicString for String here, backing the header's extern template declaration.
 */
#include "StandardLibrary/String.h"

namespace kstd {

template class BasicString<String, CHAR>;

}  // namespace kstd
