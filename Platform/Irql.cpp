// Per-thread execution level with the verifier's checks.
#include "Platform/Ntddk.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Verifier.h"

namespace {
// Each thread has its own level, and every thread starts at PASSIVE_LEVEL.
thread_local KIRQL g_currentIrql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql() { return g_currentIrql; }

// Raising to the same level is allowed. `*oldIrql` is written only after the check has passed.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    if (newIrql < g_currentIrql) {
        platform::verifier::Fail("KeRaiseIrql to %u from the higher level %u", newIrql, g_currentIrql);
    }
    *oldIrql = g_currentIrql;
    g_currentIrql = newIrql;
}

void KeLowerIrql(KIRQL newIrql)
{
    if (newIrql > g_currentIrql) {
        platform::verifier::Fail("KeLowerIrql to %u from the lower level %u", newIrql, g_currentIrql);
    }
    g_currentIrql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel()
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

// Pageable code may run at PASSIVE_LEVEL or APC_LEVEL; any higher level is a stop.
void PlatformCheckPagedCode(const char* function)
{
    if (g_currentIrql > APC_LEVEL) {
        platform::verifier::Fail("pageable code %s runs at level %u", function, g_currentIrql);
    }
}

namespace platform::irql {

// Sets any level without the raise and lower checks, and restores the previous level at
// destruction. Nested scopes must therefore end in reverse order.
ScopedLevel::ScopedLevel(uint8_t level) : m_previous(g_currentIrql) { g_currentIrql = level; }
ScopedLevel::~ScopedLevel() { g_currentIrql = m_previous; }
// Affects only the calling thread's level.
void Reset() { g_currentIrql = PASSIVE_LEVEL; }

}  // namespace platform::irql
