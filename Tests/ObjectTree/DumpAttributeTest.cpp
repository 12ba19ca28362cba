/*
 * Checks how number, bool and string attributes write themselves to a dump writer: the name, the
 * separator or prefix, and the value each go out as a separate Write, which PieceRecorder keeps
 * apart. Each case drives Print, PrintNameValue and Dump in format 0 and expects the same pieces
 * from all three, then expects format 1 to write nothing. Further tests check that Reset zeroes
 * values but keeps the valid flag, that Increment from several threads loses no count, and that
 * the new-line and separator helpers write only in format 0, which is also the format they use
 * when none is given.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/StringAttribute.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Keeps every Write as one piece, so that a test sees how the text was cut.
class PieceRecorder : public DumpWriter {
public:
    void Write(const WCHAR* text, SIZE_T byteCount) override
    {
        // byteCount is in bytes. A count that is not a whole number of WCHARs fails the test, and
        // because ASSERT_EQ only returns from this void function, that piece is then not kept.
        ASSERT_EQ(byteCount % sizeof(WCHAR), 0u);
        // Each call becomes one element, so a test can compare the exact cut, for example {"bits",
        // " = b", "101"} from three Writes.
        pieces.emplace_back(text, byteCount / sizeof(WCHAR));
    }

    // Joins the pieces in order, for tests that care only about the full text.
    std::u16string Text() const
    {
        std::u16string all;
        for (const std::u16string& piece : pieces) {
            all += piece;
        }
        return all;
    }

    std::vector<std::u16string> pieces;
};

// Maps a null ValueText buffer to an empty u16string, so an empty StringAttribute compares equal
// to u"".
std::u16string ValueOf(const Attribute& attribute)
{
    kstd::WString text = attribute.ValueText();
    return text.GetBuffer() == nullptr ? std::u16string() : std::u16string(text.GetBuffer(), text.GetLength());
}

class DumpAttributeTest : public testing_support::PoolCheckedTest {};

TEST_F(DumpAttributeTest, AttributesPrintNamePrefixAndValueAsSeparatePieces)
{
    // One row per attribute. pieces is what format 0 is expected to write, and valueText is what
    // ValueText gives after SetValid(valid).
    struct Case {
        const char* what;
        std::unique_ptr<Attribute> attribute;
        bool valid;
        std::vector<std::u16string> pieces;
        std::u16string valueText;
    };
    // Hex writes " = 0x" and binary writes " = b" before the digits, while radix 8 gets the plain
    // " = " prefix yet prints octal digits (8 prints as 10). An invalid attribute writes only its
    // name and " Is invalid". Its ValueText is "Invalid" for the number but still "true" for the
    // bool, and BoolAttribute prints true for any non-zero value, such as 2.
    Case cases[] = {
        {"hexadecimal address", std::make_unique<NumberAttribute<>>(kstd::WString(u"baseAddress"), 255, 16), true,
         {u"baseAddress", u" = 0x", u"FF"}, u"FF"},
        {"binary", std::make_unique<NumberAttribute<>>(kstd::WString(u"bits"), 5, 2), true, {u"bits", u" = b", u"101"},
         u"101"},
        {"decimal zero", std::make_unique<NumberAttribute<>>(kstd::WString(u"count"), 0, 10), true,
         {u"count", u" = ", u"0"}, u"0"},
        {"other radix prints as decimal prefix", std::make_unique<NumberAttribute<>>(kstd::WString(u"r8"), 8, 8), true,
         {u"r8", u" = ", u"10"}, u"10"},
        {"largest 64-bit value",
         std::make_unique<NumberAttribute<>>(kstd::WString(u"max"), 0xFFFFFFFFFFFFFFFFULL, 16), true,
         {u"max", u" = 0x", u"FFFFFFFFFFFFFFFF"}, u"FFFFFFFFFFFFFFFF"},
        {"32-bit counter", std::make_unique<NumberAttribute<ULONG>>(kstd::WString(u"m_ImrShadow"), 0xD8u, 16), true,
         {u"m_ImrShadow", u" = 0x", u"D8"}, u"D8"},
        {"invalid number", std::make_unique<NumberAttribute<>>(kstd::WString(u"count"), 7, 10), false,
         {u"count", u" Is invalid"}, u"Invalid"},
        {"bool non-zero", std::make_unique<BoolAttribute>(kstd::WString(u"directed"), 2), true,
         {u"directed", u" = ", u"true"}, u"true"},
        {"bool zero", std::make_unique<BoolAttribute>(kstd::WString(u"m_enabled"), 0), true,
         {u"m_enabled", u" = ", u"false"}, u"false"},
        {"invalid bool", std::make_unique<BoolAttribute>(kstd::WString(u"m_enabled"), 1), false,
         {u"m_enabled", u" Is invalid"}, u"true"},
        {"string", std::make_unique<StringAttribute>(kstd::WString(u"State"), kstd::WString(u"Uninitialized")),
         true, {u"State", u" = ", u"Uninitialized"}, u"Uninitialized"},
        {"empty string", std::make_unique<StringAttribute>(kstd::WString(u"State"), kstd::WString()), true,
         {u"State", u" = ", u""}, u""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The valid flag decides between the value pieces and " Is invalid", so it is set before
        // any printing.
        c.attribute->SetValid(c.valid);
        PieceRecorder printed;
        c.attribute->Print(printed, 0);
        EXPECT_EQ(printed.pieces, c.pieces);
        PieceRecorder direct;
        c.attribute->PrintNameValue(direct);
        EXPECT_EQ(direct.pieces, c.pieces);
        PieceRecorder dumped;
        c.attribute->Dump(dumped, 0);
        EXPECT_EQ(dumped.pieces, c.pieces);
        EXPECT_EQ(ValueOf(*c.attribute), c.valueText);

        // Format 1 is expected to write nothing from either Print or Dump, so one recorder catches
        // both.
        PieceRecorder otherFormat;
        c.attribute->Print(otherFormat, 1);
        c.attribute->Dump(otherFormat, 1);
        EXPECT_TRUE(otherFormat.pieces.empty());
    }
}

TEST_F(DumpAttributeTest, ResetClearsTheValueButNotTheValidFlag)
{
    // 41 plus one Increment gives 42, which is checked before Reset to show the counter really
    // held a value.
    NumberAttribute<> counter(kstd::WString(u"Found IOCTLS count"), 41, 10);
    counter.Increment();
    BoolAttribute flag(kstd::WString(u"Notification Enabled"), 1);
    StringAttribute text(kstd::WString(u"State"), kstd::WString(u"Configuration error"));
    NumberAttribute<> hidden(kstd::WString(u"hidden"), 3, 10);
    // hidden is invalid before Reset, so it prints " Is invalid", and its value can still be read
    // back after Reset.
    hidden.SetValid(false);

    PieceRecorder before;
    counter.Print(before, 0);
    EXPECT_EQ(before.Text(), u"Found IOCTLS count = 42");

    counter.Reset();
    flag.Reset();
    text.Reset();
    hidden.Reset();

    PieceRecorder after;
    counter.Print(after, 0);
    flag.Print(after, 0);
    text.Print(after, 0);
    hidden.Print(after, 0);
    // The texts run together because Print writes no line end. After Reset the number is 0, the
    // bool is false and the string is empty, so "State = " runs straight into the next name.
    // hidden keeps its invalid flag and still prints " Is invalid".
    EXPECT_EQ(after.Text(), u"Found IOCTLS count = 0Notification Enabled = falseState = hidden Is invalid");
    EXPECT_FALSE(hidden.IsValid());
    EXPECT_EQ(hidden.GetValue(), 0u);
    // A null buffer shows that Reset releases the string's storage instead of leaving an empty
    // allocation.
    EXPECT_EQ(text.GetValue().GetBuffer(), nullptr) << "the cleared text is freed";
}

TEST_F(DumpAttributeTest, ConcurrentIncrementsAreNotLost)
{
    // Four threads each add 20000 to a 64-bit and a 32-bit counter, with no lock of their own, so
    // any lost update shows as a total below 80000.
    NumberAttribute<> wide(kstd::WString(u"wide"), 0, 10);
    NumberAttribute<ULONG> narrow(kstd::WString(u"narrow"), 0, 10);
    constexpr int sc_threads = 4;
    constexpr int sc_increments = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < sc_threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < sc_increments; ++i) {
                wide.Increment();
                narrow.Increment();
            }
        });
    }
    // Joining every thread before reading makes both totals final.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wide.GetValue(), ULONG64(sc_threads) * sc_increments);
    EXPECT_EQ(narrow.GetValue(), ULONG(sc_threads) * sc_increments);
}

TEST_F(DumpAttributeTest, LineHelpersWriteOnlyInTheTextFormat)
{
    PieceRecorder text;
    // In format 0 the new line is one "\n" piece, and the separator is 90 dashes plus "\n" in one
    // piece.
    WriteDumpNewLine(text, 0);
    WriteDumpSeparator(text, 0);
    EXPECT_EQ(text.pieces, (std::vector<std::u16string>{u"\n", std::u16string(90, u'-') + u"\n"}));

    PieceRecorder other;
    // Format 1 and format 7 both write nothing, so only 0 acts as the text format here.
    WriteDumpNewLine(other, 1);
    WriteDumpSeparator(other, 7);
    EXPECT_TRUE(other.pieces.empty());

    // Callers that name no format write text.
    PieceRecorder unnamed;
    WriteDumpNewLine(unnamed);
    WriteDumpSeparator(unnamed);
    EXPECT_EQ(unnamed.pieces, text.pieces);
}

}  // namespace
