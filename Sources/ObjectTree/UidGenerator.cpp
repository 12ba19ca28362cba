#include "ObjectTree/UidGenerator.h"

ULONG64 UidGenerator::Next()
{
    return static_cast<ULONG64>(InterlockedIncrement64(&m_counter));
}
