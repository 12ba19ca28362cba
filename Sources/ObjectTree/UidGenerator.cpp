/*
 * Hands out tree-wide UIDs from one interlocked counter.
 */
#include "ObjectTree/UidGenerator.h"

ULONG64 UidGenerator::Next()
{
    return m_counter.Increment();
}
