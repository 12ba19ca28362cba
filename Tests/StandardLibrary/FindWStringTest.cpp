/*
 * Checks that FindWString walks list nodes from a start node toward an end node. It returns the
 * first node whose string equals the search text in length and every character, or the end when
 * none does. The cases cover an exact match and a prefix either way, as well as a difference only
 * in letter case and a name not in the list. They also cover a duplicate found by starting past
 * its first copy, and an empty list, whose end is null.
 */
#include "StandardLibrary/FindWString.h"
#include "Support/PoolCheckedTest.h"

namespace {

class FindWStringTest : public testing_support::PoolCheckedTest {};

TEST_F(FindWStringTest, FindsTheFirstEqualStringOrReturnsTheEnd)
{
    kstd::List<kstd::WString> names;
    for (const kstd::WString& name : {kstd::WString(u"*RSS"), kstd::WString(u"*RSSX"), kstd::WString(u"ITR"),
                                       kstd::WString(u"*RSS")}) {
        names.Insert(names.GetEnd(), name);
    }
    ASSERT_EQ(names.GetCount(), 4u);

    struct Case {
        const char16_t* text;
        SIZE_T length;
        int expectedIndex;  // -1: end
    };
    const Case cases[] = {
        {u"*RSS", 4, 0},
        {u"*RSSX", 5, 1},
        {u"ITR", 3, 2},
        {u"*RS", 3, -1},   // a prefix of an entry
        {u"ITRS", 4, -1},  // an entry is a prefix of it
        {u"itr", 3, -1},   // no case folding
        {u"Missing", 7, -1},
    };
    for (const Case& c : cases) {
        // The length is given explicitly, so each case fixes exactly how many characters take part
        // in the comparison.
        kstd::WString text(c.text, c.length);
        auto* found = kstd::FindWString(names.GetFirst(), names.GetEnd(), text);
        if (c.expectedIndex < 0) {
            EXPECT_EQ(found, names.GetEnd()) << c.length;
            continue;
        }
        // Follows expectedIndex links from the first node to reach the node the search must
        // return.
        auto* expected = names.GetFirst();
        for (int i = 0; i < c.expectedIndex; ++i) {
            expected = expected->GetNext();
        }
        EXPECT_EQ(found, expected) << c.expectedIndex;
    }

    // The walk starts where it is told: past the first "*RSS" it finds the second.
    auto* second = kstd::FindWString(names.GetFirst()->GetNext(), names.GetEnd(), kstd::WString(u"*RSS"));
    EXPECT_EQ(second, names.GetLast());
}

TEST_F(FindWStringTest, AnEmptyListGivesItsEnd)
{
    kstd::List<kstd::WString> names;
    EXPECT_EQ(kstd::FindWString(names.GetFirst(), names.GetEnd(), kstd::WString(u"ITR")), nullptr);
}

}  // namespace
