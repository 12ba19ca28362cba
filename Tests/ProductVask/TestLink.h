#pragma once
// A link whose state the test sets; its registered callbacks run when the
// test dispatches a change, as the link DPC would.
#include "HardwareAbstraction/HardwareLink.h"

namespace productvask_testing {

class TestLink final : public hardware_abstraction::HardwareLink {
public:
    static constexpr UINT32 sc_connected = 1;
    static constexpr UINT32 sc_disconnected = 2;

    explicit TestLink(ObjectTreeNode* parent) : HardwareLink(u"Test link", parent) {}
    UINT32 GetLinkStatus() override { return status; }
    UINT64 GetLinkSpeed() override { return 0; }
    UINT32 GetLinkDuplex() override { return 0; }
    void GetConnectionInfo(hardware_abstraction::ConnectionInfo&) override {}

    UINT32 status = sc_disconnected;
};

}  // namespace productvask_testing
