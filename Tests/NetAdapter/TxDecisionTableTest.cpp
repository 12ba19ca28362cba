// The transmit queue's decision table over the kinds a host sends and large
// sends at many MSS values (Support/TxKinds.h), one decision for the kinds
// that differ only in their tag: the host's kinds, in any order, are each
// decided once; any rotation of up to eight kinds is decided once per kind
// and then found, whatever the table held before and whichever sets the kinds
// take, the kinds of one set too; nine of one set are not; a decision is
// found only for exactly its inputs, its grants among them; a table put back
// decides as one just made.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "NetAdapter/TxDecisionTable.h"
#include "Support/TxKinds.h"

namespace {

using net_adapter::TxDecisionInputs;
using testing_support::TxKind;

using Entry = testing_support::TxKindEntry;
// The queue's table (its shape is the default).
using Table = testing_support::TxKindTable;
constexpr ULONG sc_grants = 3;

class TxDecisionTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A decision for each kind but those that differ from one before
        // only in their tag.
        for (const TxKind& kind : testing_support::OneKindADecision(testing_support::ManyMssTxKinds(), sc_grants)) {
            names.push_back(kind.name);
            kinds.push_back(kind);
            inputs.push_back(testing_support::TxKindInputs(kind, sc_grants));
        }
        // The table of a queue that has sent them all: each kind decided
        // once, the last ones first (most sets hold fewer than their ways,
        // those crowded past them the last of theirs).
        for (size_t k = inputs.size(); k-- > 0;) {
            Decide(inputs[k]);
        }
    }

    // As the queue does it: a packet finds its kind's decision, or its
    // decision takes an entry. True when it was decided afresh.
    bool Decide(const TxDecisionInputs& kind)
    {
        if (table.Find(kind) != nullptr) {
            return false;
        }
        table.TakeMissed(kind);
        return true;
    }

    // The kinds in turn from the table as it is, until a round decides none
    // (and so leaves the table as it was, for every round after it): each
    // kind decided at most once. A kind found may still lose its entry to one
    // decided after it and be decided a round later, so that takes as many
    // rounds as there are kinds at most.
    void ExpectEachDecidedAtMostOnce(const std::vector<size_t>& kinds)
    {
        size_t decided = 0;
        size_t fresh = 1;
        for (size_t round = 0; fresh != 0 && round <= kinds.size(); ++round) {
            fresh = 0;
            for (const size_t k : kinds) {
                fresh += Decide(inputs[k]) ? 1 : 0;
            }
            decided += fresh;
        }
        EXPECT_LE(decided, kinds.size()) << NamesOf(kinds);
        EXPECT_EQ(fresh, 0u) << NamesOf(kinds);
    }

    std::string NamesOf(const std::vector<size_t>& kinds) const
    {
        std::string text;
        for (const size_t k : kinds) {
            text += (text.empty() ? "" : " / ") + names[k];
        }
        return text;
    }

    size_t Named(const char* name) const
    {
        for (size_t k = 0; k < names.size(); ++k) {
            if (names[k] == name) {
                return k;
            }
        }
        ADD_FAILURE() << "no kind named " << name;
        return 0;
    }

    std::vector<std::string> names;
    std::vector<TxKind> kinds;
    std::vector<TxDecisionInputs> inputs;
    Table table;
};

// A kind shares its decision with exactly the kinds that differ from it only
// in their tag, tagged or not as it is: with none other, and with each of
// them, so that the host's kinds take as many decisions as they are kinds
// but their tags.
TEST_F(TxDecisionTableTest, KindsShareADecisionOnlyAcrossTheirTags)
{
    const auto alike = [](const TxKind& a, const TxKind& b) {
        return a.l3 == b.l3 && a.l4 == b.l4 && a.tcpOptions == b.tcpOptions && a.l4Checksum == b.l4Checksum &&
               a.mss == b.mss && a.Tagged() == b.Tagged();
    };
    std::vector<TxKind> butTheirTags;
    for (const TxKind& kind : testing_support::HostTxKinds()) {
        const TxDecisionInputs kindInputs = testing_support::TxKindInputs(kind, sc_grants);
        const size_t k = static_cast<size_t>(std::find(inputs.begin(), inputs.end(), kindInputs) - inputs.begin());
        ASSERT_LT(k, inputs.size()) << kind.name;
        EXPECT_TRUE(alike(kinds[k], kind)) << kind.name << " takes the decision of " << kinds[k].name;
        if (std::none_of(butTheirTags.begin(), butTheirTags.end(),
                         [&](const TxKind& other) { return alike(other, kind); })) {
            butTheirTags.push_back(kind);
        }
    }
    EXPECT_EQ(testing_support::OneKindADecision(testing_support::HostTxKinds(), sc_grants).size(),
              butTheirTags.size());
}

// The table holds a decision of every kind a host sends, so that no stream of
// them, whatever its order, decides a kind twice: none of the table's sets
// takes more of the host's decisions than its ways.
TEST_F(TxDecisionTableTest, TheHostsKindsAreEachDecidedOnceInAnyOrder)
{
    std::vector<size_t> host;
    for (const TxKind& kind : testing_support::HostTxKinds()) {
        const size_t k = static_cast<size_t>(
            std::find(inputs.begin(), inputs.end(), testing_support::TxKindInputs(kind, sc_grants)) - inputs.begin());
        if (std::find(host.begin(), host.end(), k) == host.end()) {
            host.push_back(k);
        }
    }
    std::vector<size_t> perSet(Table::sc_sets);
    for (const size_t k : host) {
        ++perSet[Table::SetOf(inputs[k])];
    }
    EXPECT_LE(*std::max_element(perSet.begin(), perSet.end()), size_t{Table::sc_ways});
    // Streams of them in random orders, each kind many times, each from a
    // table the other kinds filled just before: each kind is decided once at
    // most (one found at first may lose its entry to one decided after it, and
    // is then decided once).
    std::vector<size_t> others;
    for (size_t k = 0; k < inputs.size(); ++k) {
        if (std::find(host.begin(), host.end(), k) == host.end()) {
            others.push_back(k);
        }
    }
    std::mt19937 random(40);
    size_t decidedInAll = 0;
    for (int stream = 0; stream < 20 && !HasFailure(); ++stream) {
        std::shuffle(others.begin(), others.end(), random);
        for (const size_t k : others) {
            Decide(inputs[k]);
        }
        std::vector<size_t> packets;
        for (int copy = 0; copy < 4; ++copy) {
            packets.insert(packets.end(), host.begin(), host.end());
        }
        std::shuffle(packets.begin(), packets.end(), random);
        std::vector<size_t> decided;
        for (const size_t k : packets) {
            if (Decide(inputs[k])) {
                EXPECT_EQ(std::find(decided.begin(), decided.end(), k), decided.end()) << names[k] << " decided twice";
                decided.push_back(k);
            }
        }
        decidedInAll += decided.size();
    }
    // The other kinds took entries of the host's.
    EXPECT_GT(decidedInAll, 0u);
}

TEST_F(TxDecisionTableTest, AnyRotationOfUpToEightKindsIsDecidedOncePerKind)
{
    static_assert(Table::sc_ways == 8, "the bound is the ways of a set");
    // The worst: kinds of one set, which only its ways hold, in every
    // rotation of two to eight of them (from each start), and nine of them,
    // which one more than the ways decide afresh on every packet.
    const std::vector<TxKind> crowded = testing_support::TxKindsOfTheFullestSet();
    ASSERT_GT(crowded.size(), Table::sc_ways) << "no set that more than its ways of the kinds take";
    std::vector<size_t> ofOneSet;
    for (const TxKind& kind : crowded) {
        ofOneSet.push_back(Named(kind.name.c_str()));
    }
    for (size_t count = 2; count <= Table::sc_ways && !HasFailure(); ++count) {
        for (size_t start = 0; start + count <= ofOneSet.size(); ++start) {
            ExpectEachDecidedAtMostOnce({ofOneSet.begin() + static_cast<std::ptrdiff_t>(start),
                                         ofOneSet.begin() + static_cast<std::ptrdiff_t>(start + count)});
        }
    }
    // From a table put back, as a queue's starts: from some other rounds
    // of its set a rotation of nine may miss only one kind a round.
    const std::vector<size_t> nine(ofOneSet.begin(), ofOneSet.begin() + Table::sc_ways + 1);
    table.Reset();
    size_t fresh = 0;
    for (int round = 0; round < 3; ++round) {
        for (const size_t k : nine) {
            fresh += Decide(inputs[k]) ? 1 : 0;
        }
    }
    EXPECT_EQ(fresh, 3 * nine.size()) << NamesOf(nine);

    // Any kinds, whatever sets they take: rotations of up to eight drawn
    // from all of them.
    std::mt19937 random(39);
    for (int draw = 0; draw < 20000 && !HasFailure(); ++draw) {
        const size_t count = 1 + std::uniform_int_distribution<size_t>(0, Table::sc_ways - 1)(random);
        std::vector<size_t> kinds;
        while (kinds.size() < count) {
            const size_t k = std::uniform_int_distribution<size_t>(0, inputs.size() - 1)(random);
            if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) {
                kinds.push_back(k);
            }
        }
        ExpectEachDecidedAtMostOnce(kinds);
    }
}

TEST_F(TxDecisionTableTest, ADecisionIsFoundOnlyForItsOwnInputs)
{
    // A table that took nothing finds nothing, not even for records all 0.
    Table fresh;
    EXPECT_EQ(fresh.Find(TxDecisionInputs::Of({}, {}, {}, {}, 0)), nullptr);
    for (size_t a = 0; a < inputs.size(); ++a) {
        EXPECT_EQ(fresh.Find(inputs[a]), nullptr) << names[a];
    }
    // Each kind's decision, taken last in its set: no other kind finds it,
    // nor the kind under other grants.
    for (size_t a = 0; a < inputs.size(); ++a) {
        Decide(inputs[a]);
        Entry* found = table.Find(inputs[a]);
        ASSERT_NE(found, nullptr) << names[a];
        EXPECT_EQ(found->inputs, inputs[a]) << names[a];
        TxDecisionInputs regranted = inputs[a];
        regranted.mssAndGrants ^= UINT64{1} << 32;
        EXPECT_EQ(table.Find(regranted), nullptr) << names[a];
        for (size_t b = 0; b < inputs.size(); ++b) {
            Entry* other = table.Find(inputs[b]);
            EXPECT_TRUE(other == nullptr || other->inputs == inputs[b]) << names[a] << " found for " << names[b];
        }
    }
}

TEST_F(TxDecisionTableTest, AResetTableDecidesAsAFreshOne)
{
    // The full table put back finds nothing, and then decides every
    // rotation of the kinds as a table just made does, the kinds of one set
    // beyond its entries too: each set's round starts again at its first.
    table.Reset();
    EXPECT_EQ(table.Taken(), 0u);
    EXPECT_EQ(table.Last().inputs, TxDecisionInputs::None());
    for (size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_EQ(table.Find(inputs[k]), nullptr) << names[k];
    }
    Table fresh;
    std::mt19937 random(7);
    std::vector<size_t> order(inputs.size());
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    for (int round = 0; round < 4; ++round) {
        for (const size_t k : order) {
            const bool freshlyDecided = fresh.Find(inputs[k]) == nullptr;
            if (freshlyDecided) {
                fresh.Take(inputs[k]);
            }
            EXPECT_EQ(Decide(inputs[k]), freshlyDecided) << names[k] << " in round " << round;
        }
        std::shuffle(order.begin(), order.end(), random);
    }
    EXPECT_EQ(table.Taken(), fresh.Taken());
}

}  // namespace
