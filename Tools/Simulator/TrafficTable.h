#pragma once
// The run's traffic in short: one line per transmit case and per partner
// frame, then what was sent, refused and received as the class extension
// saw it, beside what the driver's counters say and what the link partner
// saw. A counter that disagrees with what was observed marks its line.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DriverCounters.h"
#include "ReceiveCheck.h"
#include "TransmitCheck.h"
#include "TrafficMix.h"

namespace simulator {

void PrintTransmitCases(std::FILE* out, const TransmitReport& report);
void PrintReceiveCases(std::FILE* out, const ReceiveReport& report);

class TrafficTable {
public:
    struct Row {
        std::string label;
        std::string classExtension;
        std::string counterName;
        std::string counterValue;
        std::string linkPartner;
        bool agrees = true;
    };

    // The transmit queue is "Net Adapter Tx Queue 0"; the receive queues are
    // "Net Adapter Rx Queue <n>".
    static TrafficTable Make(const std::vector<TransmitCase>& mix, const TransmitReport& transmit,
                             const ReceiveReport& receive, size_t partnerSent, const DriverCounters& counters);

    void Print(std::FILE* out) const;
    // Whether every counter agrees with what was observed.
    bool CountersAgree() const;
    const std::vector<Row>& Rows() const { return m_rows; }

private:
    std::vector<Row> m_rows;
};

}  // namespace simulator
