#pragma once
// The transmit decisions a queue keeps for the packets like the ones decided:
// sets of `ways` entries, the set of a kind chosen by TxDecisionInputs::Slot,
// each entry found by its whole inputs. A set gives a new decision the entry
// it took a decision into longest ago (a round through its entries), so a
// decision stays until `ways` others of its set were taken after it: any
// `ways` kinds, in any order and whatever sets they take, cost at most `ways`
// fresh decisions between them and are then found (TxDecisionTableTest checks
// it over the kinds a host sends), and a set holds `ways` kinds of the many a
// queue sees at once. Each entry also points at the one found after it last
// (`successor`), tried before the set when the kind changes: kinds in turn
// are found without their set's look-up. Of the advance only, as the entries
// are.
#include <type_traits>

#include "NetAdapter/TxDecisionInputs.h"
#include "Platform/Ntddk.h"

namespace net_adapter {

// The queue's table: 64 sets of 8, 512 decisions in 64 KB, room for what a
// queue meets at once: every kind a host sends (Support/TxKinds.h: 104
// decisions, as its kinds' tags take none of their own, none of the sets
// holding more than its ways, four at most today, so that no stream of them
// decides a kind twice) and large sends at many more
// MSS values beside them (a connection's MSS is its path's). With 23 more
// (288 decisions) five sets take more than their ways: only the kinds of such
// a set, in turn, are decided afresh each time.
template <typename Entry, unsigned setBits = 6, unsigned ways = 8>
class TxDecisionTable {
public:
    static_assert(ways >= 1 && ways <= 255, "a set's next entry fits its byte");

    static constexpr unsigned sc_sets = 1u << setBits;
    static constexpr unsigned sc_ways = ways;

    // The set of a kind.
    FORCEINLINE static unsigned SetOf(const TxDecisionInputs& inputs) { return inputs.template Slot<setBits>(); }

    TxDecisionTable() { Reset(); }
    TxDecisionTable(const TxDecisionTable&) = delete;
    TxDecisionTable& operator=(const TxDecisionTable&) = delete;

    // Every decision gone and every set's round at its first entry, as the
    // table is made: its entries in one fill, then each one's inputs.
    void Reset()
    {
        static_assert(std::is_trivially_copyable<Entry>::value, "an entry is its bytes");
        RtlZeroMemory(&m_none, sizeof(m_none));
        m_none.inputs = TxDecisionInputs::None();
        m_none.successor = &m_none;
        RtlZeroMemory(m_entries, sizeof(m_entries));
        for (Entry (&set)[ways] : m_entries) {
            for (Entry& entry : set) {
                entry.inputs = TxDecisionInputs::None();
                entry.successor = &m_none;
            }
        }
        RtlZeroMemory(m_next, sizeof(m_next));
        m_last = &m_none;
        m_missed = m_entries;
        m_taken = 0;
    }

    // The entry that holds a decision of exactly `inputs`, or null. Like
    // packets come in runs: the entry found last is tried first.
    FORCEINLINE Entry* Find(const TxDecisionInputs& inputs)
    {
        Entry* entry = FindLast(inputs);
        return entry != nullptr ? entry : FindAfterLast(inputs);
    }
    // The entry found (or taken) last, when it holds `inputs`.
    FORCEINLINE Entry* FindLast(const TxDecisionInputs& inputs) const
    {
        return m_last->inputs == inputs ? m_last : nullptr;
    }
    // The entry of `inputs`, which becomes the one found last: kinds come
    // round in the same order (a rotation, the flows of a burst), so the
    // entry found after the last one the time before is tried first, then
    // their set; on a miss the set is kept for TakeMissed.
    FORCEINLINE Entry* FindAfterLast(const TxDecisionInputs& inputs)
    {
        Entry* const last = m_last;
        Entry* const successor = last->successor;
        if (successor->inputs == inputs) {
            m_last = successor;
            return successor;
        }
        Entry(*const set)[ways] = m_entries + SetOf(inputs);
        for (unsigned way = 0; way < ways; ++way) {
            if ((*set)[way].inputs == inputs) {
                Entry* const found = *set + way;
                last->successor = found;
                m_last = found;
                return found;
            }
        }
        m_missed = set;
        return nullptr;
    }
    // The entry found (or taken) last; one that holds no decision before
    // the first.
    Entry& Last() const { return *m_last; }

    // The entry a new decision of `inputs` goes into, found for them from
    // now on: its set's that took one longest ago, whose decision is gone.
    Entry& Take(const TxDecisionInputs& inputs) { return TakeIn(SetOf(inputs), inputs); }
    // Take of the inputs FindAfterLast (or Find) missed last, in the set it
    // searched: a fresh decision works their set out once.
    FORCEINLINE Entry& TakeMissed(const TxDecisionInputs& inputs)
    {
        return TakeIn(static_cast<unsigned>(m_missed - m_entries), inputs);
    }
    // The decisions taken into an entry since the table was made (or Reset).
    ULONG Taken() const { return m_taken; }

private:
    FORCEINLINE Entry& TakeIn(unsigned set, const TxDecisionInputs& inputs)
    {
        const unsigned way = m_next[set];
        // A round of a power of two ways is a mask, without a test.
        const unsigned next = (ways & (ways - 1)) == 0 ? (way + 1) & (ways - 1) : way + 1 == ways ? 0 : way + 1;
        m_next[set] = static_cast<UINT8>(next);
        // The entry's address once, as a pointer: as a reference to the
        // element the compiler works it out twice.
        Entry* const entry = m_entries[set] + way;
        entry->inputs = inputs;
        m_last->successor = entry;
        m_last = entry;
        ++m_taken;
        return *entry;
    }

    // An entry never taken holds TxDecisionInputs::None. Both set by Reset,
    // which the table is made with.
    Entry m_entries[sc_sets][ways];
    UINT8 m_next[sc_sets];
    // An entry of no set, which holds no decision: the one found last
    // before the first.
    Entry m_none{};
    Entry* m_last = &m_none;
    // The set of the inputs FindAfterLast missed last.
    Entry (*m_missed)[ways] = m_entries;
    ULONG m_taken = 0;
};

}  // namespace net_adapter
