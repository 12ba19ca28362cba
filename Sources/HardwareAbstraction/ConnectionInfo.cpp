/*
 * Turns the link-state record's connect and duplex values into the names traces and dumps print,
 * using the class extension's numbering.
 */
#include "HardwareAbstraction/ConnectionInfo.h"

namespace hardware_abstraction {

kstd::WString ConnectStateToString(UINT32 connectState)
{
    switch (connectState) {
    case sc_connectStateConnected:
        return kstd::WString(u"Connected");
    case sc_connectStateDisconnected:
        return kstd::WString(u"Disconnected");
    // The unknown state 0 lands here, as does any value above 2.
    default:
        return kstd::WString(u"Unknown");
    }
}

kstd::WString DuplexStateToString(UINT32 duplexState)
{
    switch (duplexState) {
    case sc_duplexStateHalf:
        return kstd::WString(u"Half");
    case sc_duplexStateFull:
        return kstd::WString(u"Full");
    default:
        return kstd::WString(u"Unknown");
    }
}

}  // namespace hardware_abstraction
