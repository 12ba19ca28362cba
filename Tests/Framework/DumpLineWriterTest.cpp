/*
 * Checks how DumpLineWriter breaks UTF-16 bytes into lines and hands each finished line, tagged
 * with the writer's name, to a plain callback. RecordLine collects those lines into g_lines, which
 * SetUp empties before each test. A partial line is held until a later write completes it, and
 * GetCharactersWritten keeps a running total across writes. The last test checks that
 * AttributesStoreNode's body dump contains the store's own printed text.
 */
#include "Framework/DumpLineWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/AttributesStoreNode.h"
#include "ObjectTree/AccessMode.h"
#include "ObjectTree/UidGenerator.h"
#include "Support/RecordingTreeTest.h"

using namespace testing_support;

namespace {

// File-scope because the callback is a free function with no context argument, so the tests read
// what it recorded here.
std::vector<std::u16string> g_lines;

void RecordLine(const kstd::SharedPointer<kstd::WString>& name, const kstd::WString& line)
{
    // Name and line are joined with "|" so a single string checks both, e.g. "Instance|ab".
    g_lines.push_back(Text(*name) + u"|" + Text(line));
}

class DumpLineWriterTest : public RecordingTreeTest {
protected:
    void SetUp() override
    {
        RecordingTreeTest::SetUp();
        g_lines.clear();
    }
    // A fresh shared name each call, so every writer owns its own copy.
    kstd::SharedPointer<kstd::WString> Name() { return kstd::MakeShared<kstd::WString>(sc_testTag, u"Instance"); }
};

TEST_F(DumpLineWriterTest, LinesGoOutWithoutTheirLineFeedAnEmptyLineAsOneAndTheRestStays)
{
    DumpLineWriter writer(Name(), RecordLine);
    const std::u16string text = u"ab\n\nc";
    // Five characters in, five counted: "ab" goes out without its line feed, the empty line
    // between the two feeds goes out as "\n", and "c" stays pending.
    EXPECT_EQ(writer.WriteCharacters(text.data(), text.size() * sizeof(WCHAR)), 5u);
    EXPECT_EQ(writer.GetCharactersWritten(), 5u);
    EXPECT_EQ(g_lines, (std::vector<std::u16string>{u"Instance|ab", u"Instance|\n"}));
    EXPECT_EQ(Text(writer.GetCurrentLine()), u"c");

    const std::u16string more = u"d\n";
    // "d\n" completes the pending "c", so the callback gets "cd" and the total grows from 5 to 7.
    writer.Write(more.data(), more.size() * sizeof(WCHAR));
    EXPECT_EQ(g_lines.back(), u"Instance|cd");
    EXPECT_EQ(writer.GetCharactersWritten(), 7u);
}

TEST_F(DumpLineWriterTest, HalfCharactersNulsAndAbsentTextsAreHandledAsTheirCountsSay)
{
    DumpLineWriter writer(Name(), RecordLine);
    const std::u16string text(u"x\0y\n", 4);
    // Seven bytes hold three whole characters, x, NUL and y; all three count but the NUL never
    // enters the line, leaving "xy".
    EXPECT_EQ(writer.WriteCharacters(text.data(), 7), 3u);  // the line feed is the half character left out
    EXPECT_EQ(writer.GetCharactersWritten(), 3u);
    EXPECT_EQ(Text(writer.GetCurrentLine()), u"xy");
    // A null text with a nonzero byte count writes nothing and leaves the total at 3.
    EXPECT_EQ(writer.WriteCharacters(nullptr, 8), 0u);
    EXPECT_EQ(writer.GetCharactersWritten(), 3u);
    // No line feed arrived, so nothing was handed on.
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(DumpLineWriterTest, WithoutANameNothingIsHandedOn)
{
    // Lines still end at the feed, but with an empty name none reaches the callback.
    DumpLineWriter writer(kstd::SharedPointer<kstd::WString>(), RecordLine);
    const std::u16string text = u"a\n";
    writer.Write(text.data(), text.size() * sizeof(WCHAR));
    EXPECT_TRUE(g_lines.empty());
}

// Keeps whatever a dump writes, as whole UTF-16 characters; a trailing odd byte is dropped and a
// null text is ignored.
class Recorder : public DumpWriter {
public:
    void Write(const WCHAR* written, SIZE_T byteCount) override
    {
        if (written != nullptr) {
            text.append(written, byteCount / sizeof(WCHAR));
        }
    }
    std::u16string text;
};

// Gives the store a CountingLock, so no spin lock is needed.
class NullLockFactory final : public LockFactory {
public:
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override { lock = kstd::MakeShared<CountingLock>(sc_testTag); }
};

TEST_F(DumpLineWriterTest, TheAttributesStoreNodeDumpsTheStore)
{
    auto store = kstd::MakeShared<AttributesStore>(sc_testTag, kstd::SharedPointer<LockFactory>(
                                                                   kstd::MakeShared<NullLockFactory>(sc_testTag)));
    auto uids = kstd::MakeShared<UidGenerator>(sc_testTag);
    ASSERT_TRUE(store && uids);
    ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(u"ITR"), 64, AccessMode::RO, 1), STATUS_SUCCESS);
    Recorder fromStore;
    store->Print(fromStore, sc_dumpFormatText);

    AttributesStoreNode node(kstd::WString(u"Attributes Store"), kstd::SharedPointer<UidGenerator>(uids),
                             kstd::SharedPointer<AttributesStore>(store), 1000);
    Recorder fromNode;
    node.DumpBody(fromNode, sc_dumpFormatText, false);
    EXPECT_NE(fromStore.text.find(u"ITR"), std::u16string::npos);
    // The node's body must include everything the store printed on its own, in the same order.
    EXPECT_NE(fromNode.text.find(fromStore.text), std::u16string::npos);
    EXPECT_EQ(Text(node.GetName()), u"Attributes Store");
}

}  // namespace
