/*
 * Holds the out-of-line stop routine that Vector's inlined index operators call when an index is
 * out of bounds.
 */
#include "StandardLibrary/Vector.h"

namespace kstd {

void BoundsCheckFailure(ULONG fileNumber, ULONG line, ULONG64 index, ULONG64 size, ULONG_PTR reserved)
{
    KeBugCheckEx(sc_boundsCheckBugCheckCode, (ULONG_PTR(fileNumber) << 16) | line, ULONG(index), ULONG(size),
                 reserved);
}

}  // namespace kstd
