// The transmit queue's decision table over the kinds a host sends
// (Support/TxKinds.h): any two kinds alternating and any four in rotation are
// each decided at most once and then found, whatever the table held before,
// whichever sets they take; a decision is found only for exactly its inputs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "NetAdapter/TxDecisionTable.h"
#include "Support/TxKinds.h"

namespace {

using net_adapter::TxDecisionInputs;
using testing_support::TxKind;

struct Entry {
    TxDecisionInputs inputs;
};
// The queue's table (its shape is the default).
using Table = net_adapter::TxDecisionTable<Entry>;
constexpr ULONG sc_generation = 3;

TxDecisionInputs InputsOf(const TxKind& kind)
{
    const platform::netadapter::TxPacket packet = testing_support::MakeKindPacket(kind, 100);
    NET_PACKET_GSO gso{};
    gso.Mss = packet.mss;
    return TxDecisionInputs::Of(packet.layout, packet.checksum, gso, packet.tag, sc_generation);
}

class TxDecisionTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const TxKind& kind : testing_support::HostTxKinds()) {
            names.push_back(kind.name);
            inputs.push_back(InputsOf(kind));
        }
        // Every set full: each kind decided once, the last ones first.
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
        table.Take(kind);
        return true;
    }

    // The kinds in turn from the table as it is, until a round decides none
    // (and so leaves the table as it was, for every round after it): each
    // kind decided at most once. A kind found may still lose its entry to one
    // decided after it and be decided a round later, so that takes as many
    // rounds as there are kinds at most.
    void ExpectEachDecidedAtMostOnce(std::initializer_list<size_t> kinds)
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

    std::string NamesOf(std::initializer_list<size_t> kinds) const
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
    std::vector<TxDecisionInputs> inputs;
    Table table;
};

TEST_F(TxDecisionTableTest, EveryKindIsOneOfItsOwn)
{
    for (size_t a = 0; a < inputs.size(); ++a) {
        for (size_t b = a + 1; b < inputs.size(); ++b) {
            EXPECT_NE(inputs[a], inputs[b]) << names[a] << " and " << names[b];
        }
    }
}

TEST_F(TxDecisionTableTest, AnyTwoKindsAlternatingAreEachDecidedOnce)
{
    for (size_t a = 0; a < inputs.size() && !HasFailure(); ++a) {
        for (size_t b = 0; b < inputs.size(); ++b) {
            if (a != b) {
                ExpectEachDecidedAtMostOnce({a, b});
            }
        }
    }
}

TEST_F(TxDecisionTableTest, AnyFourKindsInRotationAreEachDecidedOnce)
{
    const size_t count = inputs.size();
    for (size_t a = 0; a < count && !HasFailure(); ++a) {
        for (size_t b = a + 1; b < count; ++b) {
            for (size_t c = b + 1; c < count; ++c) {
                for (size_t d = c + 1; d < count; ++d) {
                    ExpectEachDecidedAtMostOnce({a, b, c, d});
                }
            }
        }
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
    // nor the kind under other grants (another generation).
    for (size_t a = 0; a < inputs.size(); ++a) {
        Decide(inputs[a]);
        Entry* found = table.Find(inputs[a]);
        ASSERT_NE(found, nullptr) << names[a];
        EXPECT_EQ(found->inputs, inputs[a]) << names[a];
        TxDecisionInputs regranted = inputs[a];
        regranted.mssAndGeneration += UINT64{1} << 32;
        EXPECT_EQ(table.Find(regranted), nullptr) << names[a];
        for (size_t b = 0; b < inputs.size(); ++b) {
            Entry* other = table.Find(inputs[b]);
            EXPECT_TRUE(other == nullptr || other->inputs == inputs[b]) << names[a] << " found for " << names[b];
        }
    }
}

// The benchmarks' worst cases: kinds that share one set, which the
// table's lookup goes through way by way (the four fill it).
TEST_F(TxDecisionTableTest, TheBenchmarksPairsAndFourShareASet)
{
    const std::vector<TxKind> kinds = testing_support::HostTxKinds();
    for (const char* name : testing_support::sc_largeSendPairKinds) {
        EXPECT_NE(kinds[Named(name)].mss, 0u) << name << " is no large send";
    }
    const struct {
        const char* what;
        std::vector<const char*> kinds;
    } cases[] = {
        {"pair", {testing_support::sc_pairKinds[0], testing_support::sc_pairKinds[1]}},
        {"large-send pair", {testing_support::sc_largeSendPairKinds[0], testing_support::sc_largeSendPairKinds[1]}},
        {"four",
         {testing_support::sc_fourKinds[0], testing_support::sc_fourKinds[1], testing_support::sc_fourKinds[2],
          testing_support::sc_fourKinds[3]}},
    };
    for (const auto& c : cases) {
        const unsigned set = Table::SetOf(inputs[Named(c.kinds.front())]);
        for (const char* kind : c.kinds) {
            EXPECT_EQ(Table::SetOf(inputs[Named(kind)]), set) << c.what << ": " << kind;
        }
    }
}

}  // namespace
