#include "TrafficRun.h"

#include <map>
#include <utility>

#include "Platform/Testing/Executive.h"
#include "Platform/Testing/NetAdapter.h"

namespace simulator {
namespace {

// Rounds of advancing after which what has not come back counts as lost.
constexpr int sc_rounds = 64;
// Frames the partner sends between two rounds of the receive queues.
constexpr size_t sc_burst = 8;
// Empty buffers handed to each receive queue per round.
constexpr uint32_t sc_buffersPerRound = 64;
// Virtual time let pass in each round, for the wire and the interrupt moderation.
constexpr uint64_t sc_roundTime = 1000;  // 100 us

void Round()
{
    platform::executive::Pump();
    platform::executive::RunFor(sc_roundTime);
}

}  // namespace

std::vector<Returned> SendMix(NETADAPTER adapter, const std::vector<TransmitCase>& mix)
{
    std::vector<Returned> returned(mix.size(), Returned::No);
    NETPACKETQUEUE queue = platform::netadapter::TxQueue(adapter, 0);
    if (queue == nullptr) {
        return returned;
    }
    std::map<uint64_t, size_t> caseOf;
    size_t posted = 0;
    size_t back = 0;
    for (int round = 0; round < sc_rounds && back < mix.size(); ++round) {
        while (posted < mix.size()) {
            const uint64_t sequence = platform::netadapter::PostTxPacket(queue, mix[posted].packet);
            if (sequence == 0) {
                break;  // the rings are full: the next rounds make room
            }
            caseOf[sequence] = posted++;
        }
        platform::netadapter::Advance(queue);
        Round();
        for (const platform::netadapter::CompletedTxPacket& packet :
             platform::netadapter::TakeCompletedTxPackets(queue)) {
            const auto found = caseOf.find(packet.sequence);
            if (found != caseOf.end() && returned[found->second] == Returned::No) {
                returned[found->second] = packet.scratch ? Returned::Scratch : Returned::Sent;
                ++back;
            }
        }
    }
    return returned;
}

std::vector<IndicatedPacket> ReceiveFromPartner(NETADAPTER adapter, device_model::LinkPartner& partner,
                                                const std::vector<PartnerFrame>& frames, uint32_t queueCount)
{
    std::vector<IndicatedPacket> indicated;
    std::vector<std::pair<uint32_t, NETPACKETQUEUE>> queues;
    for (uint32_t id = 0; id < queueCount; ++id) {
        if (NETPACKETQUEUE queue = platform::netadapter::RxQueue(adapter, id)) {
            queues.emplace_back(id, queue);
        }
    }
    const auto advanceAll = [&] {
        for (const auto& [id, queue] : queues) {
            (void)platform::netadapter::PostRxBuffers(queue, sc_buffersPerRound);
            platform::netadapter::Advance(queue);
            for (platform::netadapter::ReceivedPacket& packet : platform::netadapter::TakeReceivedPackets(queue)) {
                if (!packet.ignore) {
                    indicated.push_back({id, std::move(packet)});
                }
            }
        }
    };
    advanceAll();
    size_t sent = 0;
    for (int round = 0; round < sc_rounds && indicated.size() < frames.size(); ++round) {
        for (size_t n = 0; n < sc_burst && sent < frames.size(); ++n) {
            partner.Send(frames[sent++].bytes);
        }
        Round();
        advanceAll();
    }
    return indicated;
}

}  // namespace simulator
