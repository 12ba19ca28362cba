/*
 * Builds the simulator's hardware abstraction: a root node whose capabilities describe a 1 Gb/s
 * controller with one transmit queue and two receive queues, and one child, the hardware link.
 * Initialize must run before GetHardwareLink returns anything. It binds the root to the
 * configuration first, then makes the link under this node, gives it the register window, and
 * binds it to the same configuration.
 */
#include "SimulatorHardwareAbstraction.h"

#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace simulator {

namespace {

hardware_abstraction::HardwareCapabilities GigabitCapabilities()
{
    hardware_abstraction::HardwareCapabilities capabilities{};
    capabilities.maxLinkSpeed = 1000000000;
    capabilities.numTxQueues = 1;
    capabilities.maxTxFragments = 1;
    capabilities.numRxQueues = 2;
    capabilities.txBufferFragmentAlignment = 16;
    capabilities.rxBufferFragmentAlignment = 16;
    return capabilities;
}

}  // namespace

SimulatorHardwareAbstraction::SimulatorHardwareAbstraction(ObjectTreeNode* parent)
    : HardwareAbstraction(kstd::WString(u"Hardware Abstraction"), parent, GigabitCapabilities())
{
}

SimulatorHardwareAbstraction::~SimulatorHardwareAbstraction() { m_link.Reset(); }

NTSTATUS SimulatorHardwareAbstraction::Initialize(
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration,
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> mmioAccessor)
{
    // When the root cannot be bound, no link is made and GetHardwareLink stays empty.
    NTSTATUS status = Bind(configuration);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    m_link = kstd::MakeShared<SimulatorHardwareLink>(kstd::MakePoolTag("00f8"), this);
    if (!m_link) {
        return STATUS_NO_MEMORY;
    }
    // Without a window, every status read of the link gives 0, which reports disconnected at 10
    // Mb/s, half duplex.
    m_link->SetRegisterWindow(kstd::move(mmioAccessor));
    return m_link->Bind(kstd::move(configuration));
}

kstd::SharedPointer<hardware_abstraction::HardwareLink> SimulatorHardwareAbstraction::GetHardwareLink()
{
    // Converts to the base type's pointer; it is empty before Initialize or when the link could
    // not be made.
    return kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_link);
}

}  // namespace simulator
