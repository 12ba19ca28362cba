#pragma once
// The scenarios the surprise removal is swept over: the device's bring-up,
// steady traffic both ways on every queue, and its orderly removal.
#include <cstddef>

#include "SurpriseRemovalRun.h"

namespace driver_testing {

// Prepare hardware and D0 entry, at whose end the class extension creates and
// starts the queues. Device add, which touches no register (the window is
// mapped at prepare hardware), is the set-up.
extern const RemovalScenario sc_bringUpScenario;
// The partner plugs in and auto-negotiation completes: the link cause, the
// interrupt's DPC and the link report of a device just brought up.
extern const RemovalScenario sc_linkUpScenario;
// Rounds of traffic on the transmit queue and both receive queues of a device
// up with its link, offloads granted and receive scaling over both queues.
extern const RemovalScenario sc_trafficScenario;
// D0 exit, release hardware and removal after a round of traffic.
extern const RemovalScenario sc_orderlyRemovalScenario;
// D0 entry from D3 of a device whose receive filter holds multicast
// addresses, which the D0 entry programs into the controller and its PHY again.
extern const RemovalScenario sc_resumeScenario;

// What one round of traffic moved.
struct TrafficCounts {
    size_t transmitted = 0;
    size_t received[2] = {0, 0};
};

// The traffic scenario's set-up and one of its rounds, for a test of what they move.
bool BringUpForTraffic(testing_support::DriverHarness& harness);
TrafficCounts TrafficRound(testing_support::DriverHarness& harness);

}  // namespace driver_testing
