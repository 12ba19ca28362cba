#pragma once
// Who may change a configuration attribute after it was added. The mode is
// stored with the attribute; a stored value outside these three refuses every
// change with STATUS_INVALID_PARAMETER.
#include "Platform/Ntddk.h"

enum class AccessMode : ULONG {
    RO = 0,  // never changed after it is added
    PW = 1,  // changed only by the owner that added it
    WR = 2,  // changed by anyone
};
