/*
 * Tests the attribute store's typed adds, sets and reads, each keyed by its exact name, and how
 * the access mode and owner stored with an attribute decide who may change it later. It also
 * covers blobs copied at add time, strings updated in place behind a borrowed pointer, the framed
 * text dump, and what the store does when its locks or allocations fail. The fixture builds a
 * fresh store over a spin-lock factory for each test. Teardown releases the store, then the
 * factory, and only then lets the pool-checked base tear down, so none of their allocations are
 * still held at that point.
 */
#include "ObjectTree/AttributesStore.h"

#include <functional>
#include <string>

#include "Platform/Testing/Pool.h"
#include "StandardLibrary/PoolTag.h"
#include "Support/AllocationSweep.h"
#include "Support/CountingLock.h"
#include "Support/DumpRecorder.h"
#include "Support/PoolCheckedTest.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TestTag.h"

namespace {

using testing_support::DumpRecorder;
using testing_support::Text;

using testing_support::sc_testTag;
// The owner that adds every attribute in the mode cases; a PW attribute accepts changes only from
// this owner.
constexpr ULONG64 sc_registryReader = 0x1111;
// A second owner; PW refuses it and WR accepts it, which shows the owner check is tied to the
// stored owner.
constexpr ULONG64 sc_otherComponent = 0x2222;

// The dump writes this line, 71 dashes and a newline, after the store's title and after each
// collection.
const std::u16string sc_frame = std::u16string(71, u'-') + u"\n";

class AttributesStoreTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        m_lockFactory = testing_support::MakeSpinLockFactory();
        // The ASSERT stops the test if the shared store could not be made, because every test
        // dereferences m_store.
        m_store = kstd::MakeShared<AttributesStore>(sc_testTag, m_lockFactory);
        ASSERT_TRUE(m_store);
    }

    void TearDown() override
    {
        // The store is released before the factory it was built with, and both before the base
        // teardown.
        m_store.Reset();
        m_lockFactory.Reset();
        PoolCheckedTest::TearDown();
    }

    // Format 0 gives the full dump; the tests below expect format 1 to produce empty text.
    std::u16string Dump(ULONG format = 0)
    {
        DumpRecorder recorder;
        m_store->Print(recorder, format);
        return recorder.text;
    }

    kstd::SharedPointer<LockFactory> m_lockFactory;
    kstd::SharedPointer<AttributesStore> m_store;
};

// One change of an existing attribute, through each typed path of the store.
struct ChangePath {
    const char* what;
    // add creates the attribute with a chosen mode under a chosen owner; change then tries a
    // modification as another owner; holdsOriginal and holdsChanged check which value survived.
    std::function<NTSTATUS(AttributesStore&, AccessMode, ULONG64)> add;
    std::function<NTSTATUS(AttributesStore&, ULONG64)> change;
    std::function<bool(AttributesStore&)> holdsOriginal;
    std::function<bool(AttributesStore&)> holdsChanged;
};

TEST_F(AttributesStoreTest, ChangesFollowTheStoredModeAndOwner)
{
    const kstd::WString name(u"ITR");
    const kstd::WString original(u"c:\\temp");
    const kstd::WString changed(u"d:\\dumps");
    const std::vector<ChangePath> paths = {
        {"AddOrUpdateUInt32Attribute",
         [&](AttributesStore& s, AccessMode m, ULONG64 o) { return s.AddOrUpdateUInt32Attribute(name, 64, m, o); },
         [&](AttributesStore& s, ULONG64 o) { return s.AddOrUpdateUInt32Attribute(name, 0, AccessMode::WR, o); },
         [&](AttributesStore& s) { return s.GetUInt32Attribute(name) == 64; },
         [&](AttributesStore& s) { return s.GetUInt32Attribute(name) == 0; }},
        {"SetUInt32Attribute",
         [&](AttributesStore& s, AccessMode m, ULONG64 o) { return s.AddOrUpdateUInt32Attribute(name, 64, m, o); },
         [&](AttributesStore& s, ULONG64 o) { return s.SetUInt32Attribute(name, 8191, o); },
         [&](AttributesStore& s) { return s.GetUInt32Attribute(name) == 64; },
         [&](AttributesStore& s) { return s.GetUInt32Attribute(name) == 8191; }},
        {"SetBoolAttribute",
         [&](AttributesStore& s, AccessMode m, ULONG64 o) { return s.AddOrUpdateBoolAttribute(name, true, m, o); },
         [&](AttributesStore& s, ULONG64 o) { return s.SetBoolAttribute(name, false, o); },
         [&](AttributesStore& s) { return s.GetBoolAttribute(name); },
         [&](AttributesStore& s) { return !s.GetBoolAttribute(name); }},
        {"AddOrUpdateStringAttribute",
         [&](AttributesStore& s, AccessMode m, ULONG64 o) { return s.AddOrUpdateStringAttribute(name, original, m, o); },
         [&](AttributesStore& s, ULONG64 o) {
             // The change passes WR, yet the cases show that the mode stored at the add decides
             // the result; for example, a stored RO still refuses it.
             return s.AddOrUpdateStringAttribute(name, changed, AccessMode::WR, o);
         },
         [&](AttributesStore& s) { return *s.GetStringAttribute(name) == original; },
         [&](AttributesStore& s) { return *s.GetStringAttribute(name) == changed; }},
    };
    struct Case {
        AccessMode storedMode;
        ULONG64 changer;
        NTSTATUS expected;
    };
    // RO refuses even the owner that added the attribute, PW accepts only that owner, and WR
    // accepts anyone. A stored mode of 3 makes any change return STATUS_INVALID_PARAMETER.
    const Case cases[] = {
        {AccessMode::RO, sc_registryReader, STATUS_ACCESS_DENIED},
        {AccessMode::PW, sc_registryReader, STATUS_SUCCESS},
        {AccessMode::PW, sc_otherComponent, STATUS_ACCESS_DENIED},
        {AccessMode::WR, sc_otherComponent, STATUS_SUCCESS},
        {static_cast<AccessMode>(3), sc_registryReader, STATUS_INVALID_PARAMETER},
    };
    for (const ChangePath& path : paths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << path.what << ", stored mode " << static_cast<ULONG>(c.storedMode)
                                            << ", changer 0x" << std::hex << c.changer);
            // Each case gets its own store on the shared lock factory, so one case's attribute
            // never carries into the next.
            AttributesStore store(m_lockFactory);
            ASSERT_EQ(path.add(store, c.storedMode, sc_registryReader), STATUS_SUCCESS);
            EXPECT_EQ(path.change(store, c.changer), c.expected);
            // A refused change must leave the original value readable, not just return an error.
            EXPECT_TRUE(c.expected == STATUS_SUCCESS ? path.holdsChanged(store) : path.holdsOriginal(store));
        }
    }
}

TEST_F(AttributesStoreTest, NamesMatchExactlyAndAbsentNamesReadAsNothing)
{
    const kstd::WString upper(u"ITR");
    const kstd::WString lower(u"itr");
    const kstd::WString longer(u"ITR2");
    // Names compare case-sensitively, so "ITR" and "itr" are two separate entries with their own
    // values.
    ASSERT_EQ(m_store->AddOrUpdateUInt32Attribute(upper, 64, AccessMode::RO, sc_registryReader), STATUS_SUCCESS);
    ASSERT_EQ(m_store->AddOrUpdateUInt32Attribute(lower, 7, AccessMode::RO, sc_registryReader), STATUS_SUCCESS);

    EXPECT_EQ(m_store->GetUInt32Attribute(upper), 64u);
    EXPECT_EQ(m_store->GetUInt32Attribute(lower), 7u);
    // A name that matches only by prefix is absent, and an absent UInt32 reads as 0.
    EXPECT_EQ(m_store->GetUInt32Attribute(longer), 0u);
    EXPECT_EQ(m_store->SetUInt32Attribute(longer, 1, sc_registryReader), STATUS_NOT_FOUND);
    // Each type keeps its own collection, so a bool set on a name held only as UInt32 finds
    // nothing.
    EXPECT_EQ(m_store->SetBoolAttribute(upper, true, sc_registryReader), STATUS_NOT_FOUND);
    EXPECT_FALSE(m_store->GetBoolAttribute(upper));
    EXPECT_EQ(m_store->GetStringAttribute(upper), nullptr);
    EXPECT_EQ(m_store->GetBlobAttribute(upper), nullptr);
    EXPECT_EQ(m_store->GetUInt32Attribute(longer), 0u) << "a failed set adds nothing";
}

// A setting read by a name written in the code needs no copy of the name,
// so it reads as stored while nothing can be allocated.
TEST_F(AttributesStoreTest, ANameWrittenInTheCodeIsReadWithNoMemoryToSpare)
{
    ASSERT_EQ(m_store->AddOrUpdateUInt32Attribute(kstd::WString(u"ITR"), 64, AccessMode::RO, sc_registryReader),
              STATUS_SUCCESS);
    ASSERT_EQ(m_store->AddOrUpdateBoolAttribute(kstd::WString(u"*RSS"), true, AccessMode::RO, sc_registryReader),
              STATUS_SUCCESS);
    // From here every pool allocation fails, so a read that copied its name would fail.
    // ClearFailures must run before the test ends so teardown can allocate again.
    platform::pool::FailAll();
    EXPECT_EQ(m_store->GetUInt32Attribute(u"ITR"), 64u);
    EXPECT_TRUE(m_store->GetBoolAttribute(u"*RSS"));
    EXPECT_EQ(m_store->GetUInt32Attribute(u"ITR2"), 0u);
    // "*RS" is a prefix of the stored "*RSS" and must not match it.
    EXPECT_FALSE(m_store->GetBoolAttribute(u"*RS"));
    platform::pool::ClearFailures();
}

TEST_F(AttributesStoreTest, BorrowedStringFollowsLaterChanges)
{
    const kstd::WString name(u"DataCollectorPath");
    ASSERT_EQ(m_store->AddOrUpdateStringAttribute(name, kstd::WString(u"c:\\temp"), AccessMode::WR, 1),
              STATUS_SUCCESS);
    const kstd::WString* borrowed = m_store->GetStringAttribute(name);
    ASSERT_NE(borrowed, nullptr);
    // The update succeeds because the stored mode is WR. The new text replaces the value inside
    // the same entry, so the earlier pointer stays valid and now shows "d:\dumps".
    ASSERT_EQ(m_store->AddOrUpdateStringAttribute(name, kstd::WString(u"d:\\dumps"), AccessMode::RO, 2),
              STATUS_SUCCESS);
    EXPECT_EQ(m_store->GetStringAttribute(name), borrowed);
    EXPECT_EQ(Text(*borrowed), u"d:\\dumps");
}

TEST_F(AttributesStoreTest, BlobHoldsItsOwnCopyAndRefusesAnExistingName)
{
    const kstd::WString name(u"PermanentAddress");
    UCHAR bytes[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    ASSERT_EQ(m_store->AddBlobAttribute(name, bytes, sizeof(bytes), AccessMode::WR, sc_registryReader),
              STATUS_SUCCESS);
    const UCHAR* stored = m_store->GetBlobAttribute(name);
    ASSERT_NE(stored, nullptr);
    // The stored pointer differs from the caller's array, and writing bytes[0] afterwards leaves
    // stored[0] unchanged, which shows the store keeps a copy.
    EXPECT_NE(stored, bytes);
    bytes[0] = 0xFF;
    EXPECT_EQ(stored[0], 0x00);
    EXPECT_EQ(stored[5], 0xCC);

    UCHAR other[2] = {1, 2};
    // A blob is added once only: a second add under the same name is refused and the first copy
    // stays as it was.
    EXPECT_EQ(m_store->AddBlobAttribute(name, other, sizeof(other), AccessMode::WR, sc_registryReader),
              STATUS_TOKEN_ALREADY_IN_USE);
    EXPECT_EQ(m_store->GetBlobAttribute(name), stored);
    // Null bytes with a nonzero length are refused before anything is stored.
    EXPECT_EQ(m_store->AddBlobAttribute(kstd::WString(u"Missing"), nullptr, 4, AccessMode::WR, 1),
              STATUS_INVALID_PARAMETER);
}

TEST_F(AttributesStoreTest, BlobWhoseBytesCannotBeCopiedIsNotAdded)
{
    const kstd::WString name(u"PermanentAddress");
    const UCHAR bytes[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    // Only allocations under the vector pool tag fail, which is where the blob's byte copy is
    // taken, so the add reports STATUS_NO_MEMORY.
    platform::pool::FailTag(kstd::sc_vectorPoolTag);
    EXPECT_EQ(m_store->AddBlobAttribute(name, bytes, sizeof(bytes), AccessMode::RO, sc_registryReader),
              STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    EXPECT_EQ(m_store->GetBlobAttribute(name), nullptr);
    // The failed blob must not appear in the dump either, not just be absent from reads.
    EXPECT_EQ(Dump().find(u"PermanentAddress"), std::u16string::npos);

    // The name was not taken by the failed add.
    EXPECT_EQ(m_store->AddBlobAttribute(name, bytes, sizeof(bytes), AccessMode::RO, sc_registryReader),
              STATUS_SUCCESS);
    ASSERT_NE(m_store->GetBlobAttribute(name), nullptr);
    EXPECT_EQ(m_store->GetBlobAttribute(name)[1], 0x1B);
}

TEST_F(AttributesStoreTest, DumpsEveryCollectionWithAlignedModeTexts)
{
    const UCHAR address[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    ASSERT_EQ(m_store->AddOrUpdateBoolAttribute(kstd::WString(u"*InterruptModeration"), true, AccessMode::WR, 1),
              STATUS_SUCCESS);
    ASSERT_EQ(m_store->AddOrUpdateBoolAttribute(kstd::WString(u"*RSS"), false, AccessMode::PW, 1), STATUS_SUCCESS);
    ASSERT_EQ(m_store->AddOrUpdateUInt32Attribute(kstd::WString(u"ITR"), 64, AccessMode::RO, 1), STATUS_SUCCESS);
    ASSERT_EQ(m_store->AddOrUpdateUInt32Attribute(kstd::WString(u"LsoWorkaroundFirstDescriptorLength"), 256,
                                                  AccessMode::PW, 1),
              STATUS_SUCCESS);
    // ITR was stored as RO, so this change is denied and the dump below still shows 64.
    ASSERT_EQ(m_store->AddOrUpdateUInt32Attribute(kstd::WString(u"ITR"), 0, AccessMode::WR, 1),
              STATUS_ACCESS_DENIED);
    ASSERT_EQ(m_store->AddOrUpdateStringAttribute(kstd::WString(u"DriverDesc"), kstd::WString(u"Olvex(R) Ethernet"),
                                                  AccessMode::WR, 1),
              STATUS_SUCCESS);
    // A mode of 9 is accepted at add time; the blob row shown below prints no mode text at all.
    ASSERT_EQ(m_store->AddBlobAttribute(kstd::WString(u"PermanentAddress"), address, sizeof(address),
                                        static_cast<AccessMode>(9), 1),
              STATUS_SUCCESS);

    // Within each collection, names are padded to the longest name there so the mode texts line
    // up, for example "*RSS" padded to the width of "*InterruptModeration". Empty collections
    // print only their title and a frame. The blob row shows the name followed by "Length = 6"
    // instead of the bytes.
    const std::u16string expected =
        u"Attributes Store\n" + sc_frame +
        u"bool Attributes\n"
        u"[*InterruptModeration (WR)] TRUE\n"
        u"[*RSS                 (PW)] FALSE\n" +
        sc_frame + u"UINT8 Attributes\n" + sc_frame + u"UINT16 Attributes\n" + sc_frame +
        u"UINT32 Attributes\n"
        u"[ITR                                (RO)] 64\n"
        u"[LsoWorkaroundFirstDescriptorLength (PW)] 256\n" +
        sc_frame + u"UINT64 Attributes\n" + sc_frame +
        u"WString Attributes\n"
        u"[DriverDesc (WR)] Olvex(R) Ethernet\n" +
        sc_frame +
        u"Blob Attributes\n"
        u"[PermanentAddressLength = 6\n" +
        sc_frame + u"Class Attributes\n" + sc_frame;
    EXPECT_EQ(Dump(), expected);
    EXPECT_EQ(Dump(1), u"");
}

TEST_F(AttributesStoreTest, EmptyStoreDumpsTitlesBetweenFrames)
{
    const std::u16string expected = u"Attributes Store\n" + sc_frame + u"bool Attributes\n" + sc_frame +
                                    u"UINT8 Attributes\n" + sc_frame + u"UINT16 Attributes\n" + sc_frame +
                                    u"UINT32 Attributes\n" + sc_frame + u"UINT64 Attributes\n" + sc_frame +
                                    u"WString Attributes\n" + sc_frame + u"Blob Attributes\n" + sc_frame +
                                    u"Class Attributes\n" + sc_frame;
    EXPECT_EQ(Dump(), expected);
}

TEST_F(AttributesStoreTest, CollectionWithoutALockRefusesEveryOperation)
{
    // Every lock this factory hands out fails to be made, so none of the store's collections gets
    // a lock.
    auto failing = kstd::MakeShared<testing_support::FailingLockFactory>(sc_testTag);
    ASSERT_TRUE(failing);
    AttributesStore store{kstd::SharedPointer<LockFactory>(failing)};
    // Its creator learns it, so that it can refuse such a store.
    EXPECT_FALSE(store.HasEveryLock());
    const kstd::WString name(u"ITR");
    // A collection without a lock refuses the add, so nothing is stored, read back or dumped.
    EXPECT_NE(store.AddOrUpdateUInt32Attribute(name, 64, AccessMode::WR, 1), STATUS_SUCCESS);
    EXPECT_EQ(store.GetUInt32Attribute(name), 0u);
    DumpRecorder recorder;
    store.Print(recorder, 0);
    EXPECT_EQ(recorder.text.find(u"ITR"), std::u16string::npos);
}

// Every add under every allocation failure: a failed add leaves nothing behind
// (the value reads as absent and nothing leaks), including the store's own
// construction, whose collections then refuse the adds.
TEST_F(AttributesStoreTest, AddsUnderAllocationFailureLeaveNothingBehind)
{
    const kstd::WString itr(u"ITR");
    const kstd::WString moderation(u"*InterruptModeration");
    const kstd::WString description(u"DriverDesc");
    const kstd::WString descriptionValue(u"Olvex(R) Ethernet");
    const kstd::WString address(u"PermanentAddress");
    const UCHAR bytes[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    kstd::SharedPointer<AttributesStore> store;

    // Each run builds its own store and performs the four adds in order, returning the status of
    // the first failure. The reset lambda drops the store between runs.
    auto result = testing_support::SweepAllocationFailures(
        [&]() -> NTSTATUS {
            store = kstd::MakeShared<AttributesStore>(sc_testTag, m_lockFactory);
            // A store short of a lock counts as not made, as its creators take it.
            if (!store || !store->HasEveryLock()) {
                return STATUS_NO_MEMORY;
            }
            NTSTATUS status = store->AddOrUpdateUInt32Attribute(itr, 64, AccessMode::RO, 1);
            // On each failed step, the failed attribute must read as absent, and the run returns
            // at once so later adds never run on a partial store.
            if (status != STATUS_SUCCESS) {
                EXPECT_EQ(store->GetUInt32Attribute(itr), 0u);
                return status;
            }
            status = store->AddOrUpdateBoolAttribute(moderation, true, AccessMode::RO, 1);
            if (status != STATUS_SUCCESS) {
                EXPECT_FALSE(store->GetBoolAttribute(moderation));
                return status;
            }
            status = store->AddOrUpdateStringAttribute(description, descriptionValue, AccessMode::RO, 1);
            if (status != STATUS_SUCCESS) {
                EXPECT_EQ(store->GetStringAttribute(description), nullptr);
                return status;
            }
            status = store->AddBlobAttribute(address, bytes, sizeof(bytes), AccessMode::RO, 1);
            if (status != STATUS_SUCCESS) {
                EXPECT_EQ(store->GetBlobAttribute(address), nullptr);
                return status;
            }
            EXPECT_EQ(store->GetUInt32Attribute(itr), 64u);
            EXPECT_EQ(Text(*store->GetStringAttribute(description)), u"Olvex(R) Ethernet");
            return STATUS_SUCCESS;
        },
        [&] { store.Reset(); },
        testing_support::OptionalAllocations{testing_support::sc_textCopy, testing_support::sc_collectionListing});
    EXPECT_TRUE(result.succeeded);
    // These exact counts tie the test to the number of allocations the construction and the adds
    // make.
    EXPECT_EQ(result.failedRuns, 44u);
    EXPECT_EQ(result.toleratedRuns, 32u);
}

}  // namespace
