#pragma once
// The five handler slots a D0 flow owns. Filled in set-up order; entry steps
// walk it forwards, exit steps backwards, so a component set up on top of
// another leaves before it. No lock: the table changes only during set-up.
#include "Framework/DevicePowerHandler.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

class PowerHandlerTable {
public:
    static constexpr ULONG sc_maxHandlers = 5;

    PowerHandlerTable() = default;
    PowerHandlerTable(const PowerHandlerTable&) = delete;
    PowerHandlerTable& operator=(const PowerHandlerTable&) = delete;

    // Releases the handlers in the order the exit steps call them.
    ~PowerHandlerTable()
    {
        for (ULONG index = sc_maxHandlers; index > 0; --index) {
            m_handlers[index - 1].Reset();
        }
    }

    // False when every slot is taken; the handler is then dropped.
    bool Add(kstd::SharedPointer<DevicePowerHandler>&& handler)
    {
        for (kstd::SharedPointer<DevicePowerHandler>& slot : m_handlers) {
            if (!slot) {
                slot = kstd::move(handler);
                return true;
            }
        }
        return false;
    }

    // Calls `step` with each handler in set-up order until it returns false.
    template <typename Step>
    void ForEachInSetUpOrder(Step&& step)
    {
        for (kstd::SharedPointer<DevicePowerHandler>& handler : m_handlers) {
            if (handler && !step(handler.Get())) {
                return;
            }
        }
    }

    // Calls `step` with every handler, the one added last first.
    template <typename Step>
    void ForEachInReverseOrder(Step&& step)
    {
        for (ULONG index = sc_maxHandlers; index > 0; --index) {
            if (m_handlers[index - 1]) {
                step(m_handlers[index - 1].Get());
            }
        }
    }

private:
    kstd::SharedPointer<DevicePowerHandler> m_handlers[sc_maxHandlers];
};

}  // namespace framework
