#pragma once
// A hardware link whose state the test sets: up at 1 Gb/s full duplex until
// the test says otherwise. Its connection record is filled as the product's
// link fills it, with the base's auto-negotiation flags and pause type; its
// registered callbacks run when the test dispatches a change, as the link DPC
// would.
#include "HardwareAbstraction/ConnectionInfo.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "StandardLibrary/WString.h"

namespace testing_support {

class TestLink final : public hardware_abstraction::HardwareLink {
public:
    explicit TestLink(ObjectTreeNode* parent) : HardwareLink(kstd::WString(u"Test Link"), parent) {}

    UINT32 GetLinkStatus() override { return status; }
    UINT64 GetLinkSpeed() override { return speed; }
    UINT32 GetLinkDuplex() override { return duplex; }
    void GetConnectionInfo(hardware_abstraction::ConnectionInfo& info) override
    {
        info.connectState = status;
        info.linkSpeed = speed;
        info.duplexState = duplex;
        SetAutoNegotiationFlags(info);
        SetPauseFunctionType(info);
    }

    UINT32 status = hardware_abstraction::sc_connectStateConnected;
    UINT64 speed = 1000000000;
    UINT32 duplex = hardware_abstraction::sc_duplexStateFull;
};

}  // namespace testing_support
