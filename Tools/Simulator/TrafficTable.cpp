/*
 * Turns the transmit and receive reports into printed text: two per-case listings and a summary
 * table. Make walks the mix beside the transmit outcomes to count what the class extension asked
 * for. It then builds rows that set each count beside a named driver counter, read through
 * DriverCounters, and beside what the link partner saw. Print lays those rows out in fixed
 * columns, and CountersAgree tells whether any row disagreed. The rows live in m_rows, which Make
 * fills and the other methods only read.
 */
#include "TrafficTable.h"

namespace simulator {
namespace {

// Object names under which DriverCounters holds the queues' counters; a receive queue's name is
// the prefix followed by its index.
const char* const sc_txQueue = "Net Adapter Tx Queue 0";
const char* const sc_rxQueuePrefix = "Net Adapter Rx Queue ";

// The word the transmit listing prints for what came back; the text after the switch covers a
// value outside the three enumerators.
const char* ReturnedText(Returned returned)
{
    switch (returned) {
    case Returned::No:
        return "kept";
    case Returned::Sent:
        return "sent";
    case Returned::Scratch:
        return "refused";
    }
    return "?";
}

std::string Number(uint64_t value) { return std::to_string(value); }

// A row whose counter must equal what the class extension saw.
TrafficTable::Row CounterRow(const std::string& label, uint64_t observed, const DriverCounters& counters,
                             const std::string& object, const std::string& counter, const std::string& partner)
{
    // The counter column starts as "-" and the row as disagreeing, so a counter the driver does
    // not report marks the line just as a value that differs does.
    TrafficTable::Row row{label, Number(observed), counter, "-", partner, false};
    if (counters.Has(object, counter)) {
        const uint64_t value = counters.Get(object, counter);
        row.counterValue = Number(value);
        row.agrees = value == observed;
    }
    return row;
}

}  // namespace

// One line per transmit case in mix order, with FAILED after any case that did not pass, then one
// more line if the wire carried frames that no case claimed.
void PrintTransmitCases(std::FILE* out, const TransmitReport& report)
{
    std::fprintf(out, "%-32s %-8s %8s %8s  %s\n", "packet", "returned", "expected", "seen", "on the wire");
    for (const TransmitOutcome& outcome : report.cases) {
        std::fprintf(out, "%-32s %-8s %8zu %8zu  %s%s\n", outcome.name.c_str(), ReturnedText(outcome.returned),
                     outcome.framesExpected, outcome.framesSeen, outcome.detail.c_str(), outcome.ok ? "" : "  FAILED");
    }
    if (report.extraFrames != 0) {
        std::fprintf(out, "%zu frames on the wire that no packet accounts for  FAILED\n", report.extraFrames);
    }
}

void PrintReceiveCases(std::FILE* out, const ReceiveReport& report)
{
    std::fprintf(out, "%-32s %-6s  %s\n", "frame", "queue", "indicated");
    for (const ReceiveOutcome& outcome : report.frames) {
        // A negative queue means the frame was indicated on no queue, printed as "-".
        const std::string queue = outcome.queue < 0 ? "-" : std::to_string(outcome.queue);
        std::fprintf(out, "%-32s %-6s  %s%s\n", outcome.name.c_str(), queue.c_str(), outcome.detail.c_str(),
                     outcome.ok ? "" : "  FAILED");
    }
    if (report.strayPackets != 0) {
        std::fprintf(out, "%zu packets indicated that the partner never sent (corrupted)  FAILED\n",
                     report.strayPackets);
    }
}

TrafficTable TrafficTable::Make(const std::vector<TransmitCase>& mix, const TransmitReport& transmit,
                                const ReceiveReport& receive, size_t partnerSent, const DriverCounters& counters)
{
    TrafficTable table;
    std::vector<Row>& rows = table.m_rows;
    // Counts any case that failed, whether it was sent, refused or never returned; the counts
    // below cover sent packets only.
    size_t wrongCases = 0;
    size_t ipv4Asked = 0;
    size_t tcpAsked = 0;
    size_t udpAsked = 0;
    size_t tagsAsked = 0;
    size_t largeSends = 0;
    size_t segments = 0;
    // Of the packets that asked for something, those whose frames were wrong.
    size_t checksumsWrong = 0;
    size_t tagsWrong = 0;
    size_t segmentsWrong = 0;
    // Goes only as far as the shorter of the two lists, so mix[i] is always paired with cases[i].
    for (size_t i = 0; i < mix.size() && i < transmit.cases.size(); ++i) {
        const TransmitCase& sent = mix[i];
        const TransmitOutcome& outcome = transmit.cases[i];
        wrongCases += outcome.ok ? 0 : 1;
        if (outcome.returned != Returned::Sent) {
            continue;
        }
        // These count any failure of a packet that asked for the feature, not only a failure of
        // that feature: a packet asking for checksums and a tag that arrived with a bad CRC counts
        // in both.
        checksumsWrong += sent.AsksForChecksums() && !outcome.ok ? 1 : 0;
        tagsWrong += sent.AsksForTag() && !outcome.ok ? 1 : 0;
        segmentsWrong += sent.expect == TransmitCase::Expect::Segments && !outcome.ok ? 1 : 0;
        // Only single-frame packets count towards the checksum counters; large sends, whose
        // segments also carry checksums, are left out of them.
        if (sent.expect == TransmitCase::Expect::Frame && sent.packet.checksum.Layer3 != 0) {
            ++ipv4Asked;
        }
        if (sent.expect == TransmitCase::Expect::Frame && sent.packet.checksum.Layer4 != 0) {
            (sent.packet.layout.Layer4Type == NetPacketLayer4TypeTcp ? tcpAsked : udpAsked) += 1;
        }
        tagsAsked += sent.AsksForTag() ? 1 : 0;
        if (sent.expect == TransmitCase::Expect::Segments) {
            ++largeSends;
            // framesSeen never exceeds framesExpected, so this adds up the segments that did
            // arrive for the large sends.
            segments += outcome.framesSeen;
        }
    }
    // For example "12 of 12 frames, all intact"; the seen count includes frames no packet accounts
    // for, so it can exceed the expected count.
    const std::string wire = Number(transmit.FramesSeen()) + " of " + Number(transmit.FramesExpected()) +
                             " frames, " + (wrongCases == 0 ? std::string("all intact") : Number(wrongCases) + " packet(s) wrong");
    // Rows without a driver counter are built agreeing, so only counter rows can make
    // CountersAgree false.
    rows.push_back({"transmit: packets posted", Number(mix.size()), "", "", "", true});
    rows.push_back(CounterRow("  sent", transmit.Count(Returned::Sent), counters, sc_txQueue,
                              "Transmitted Packets Count", wire));
    rows.push_back(CounterRow("  refused", transmit.Count(Returned::Scratch), counters, sc_txQueue,
                              "Discarded packets count", "none of them on the wire"));
    const auto verdict = [](size_t wrong, const std::string& right) {
        return wrong == 0 ? right : Number(wrong) + " wrong";
    };
    // One verdict serves all three checksum rows, since checksumsWrong does not tell IPv4, TCP and
    // UDP apart.
    const std::string checksumsSeen = verdict(checksumsWrong, "checksums right");
    rows.push_back(CounterRow("  IPv4 checksum asked", ipv4Asked, counters, sc_txQueue, "IP Checksum Count",
                              checksumsSeen));
    rows.push_back(CounterRow("  TCP checksum asked", tcpAsked, counters, sc_txQueue, "TCP Checksum Count",
                              checksumsSeen));
    rows.push_back(CounterRow("  UDP checksum asked", udpAsked, counters, sc_txQueue, "UDP Checksum Count",
                              checksumsSeen));
    rows.push_back(CounterRow("  VLAN tag asked", tagsAsked, counters, sc_txQueue,
                              "Transmitted Vlan And Priority Fragments Count", verdict(tagsWrong, "tags inserted")));
    rows.push_back({"  large sends", Number(largeSends), "", "",
                    Number(segments) + " segments, " + verdict(segmentsWrong, "payloads reassembled"), true});
    size_t intact = 0;
    for (const ReceiveOutcome& outcome : receive.frames) {
        intact += outcome.ok ? 1 : 0;
    }
    rows.push_back({"receive: frames the partner sent", "", "", "", Number(partnerSent) + " sent", true});
    // One row per entry of perQueue, its index naming the receive queue whose counter it is set
    // against.
    for (size_t queue = 0; queue < receive.perQueue.size(); ++queue) {
        rows.push_back(CounterRow("  indicated on queue " + Number(queue), receive.perQueue[queue], counters,
                                  sc_rxQueuePrefix + Number(queue), "Received Frames Count", ""));
    }
    rows.push_back({"  intact", Number(intact), "", "", "", true});
    if (receive.strayPackets != 0) {
        rows.push_back({"  none of the partner's (corrupted)", Number(receive.strayPackets), "", "", "", true});
    }
    // No frame is expected to fail its checksum, so the observed column is fixed at 0 and the row
    // agrees only when the three error counters, summed over the receive queues, come to zero.
    Row errors{"  checksum errors", "0", "IPv4/Tcp/Udp Checksum Error Count", "", "", true};
    const uint64_t errorCount = counters.Sum(sc_rxQueuePrefix, "IPv4 Checksum Error Count") +
                                counters.Sum(sc_rxQueuePrefix, "Tcp Checksum Error Count") +
                                counters.Sum(sc_rxQueuePrefix, "Udp Checksum Error Count");
    errors.counterValue = Number(errorCount);
    errors.agrees = errorCount == 0;
    rows.push_back(errors);
    return table;
}

void TrafficTable::Print(std::FILE* out) const
{
    // The heading's widths match the row format below so the columns line up; the empty fifth
    // heading sits above the counter value.
    std::fprintf(out, "%-34s %9s   %-46s %6s   %s\n", "", "class ext", "driver's counter", "", "link partner");
    for (const Row& row : m_rows) {
        std::fprintf(out, "%-34s %9s   %-46s %6s   %s%s\n", row.label.c_str(), row.classExtension.c_str(),
                     row.counterName.c_str(), row.counterValue.c_str(), row.linkPartner.c_str(),
                     row.agrees ? "" : "  DISAGREES");
    }
}

// False as soon as one row disagrees; a table with no rows counts as agreeing.
bool TrafficTable::CountersAgree() const
{
    for (const Row& row : m_rows) {
        if (!row.agrees) {
            return false;
        }
    }
    return true;
}

}  // namespace simulator
