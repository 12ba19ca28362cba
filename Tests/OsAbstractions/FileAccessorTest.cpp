/*
 * Tests the file accessors made by FileAccessorFactory from a folder, a name and an extension. The
 * path is "\DosDevices\" + folder + "\" + name + "." + extension and must not lead outside the
 * folder. An accessor opens with Open, moves bytes with Transfer (the writer writes, the reader
 * reads from where it last stopped), reports the size with GetSize, and closes with Close; without
 * an open file the other calls refuse, and Open on a writer empties the file. File-system failures
 * are logged and move nothing, file operations allocate nothing, and calling them above the
 * passive level stops the system. Every test must leave no handle open.
 */
#include <string>
#include <vector>

#include "OsAbstractions/FileAccessorFactory.h"
#include "OsAbstractions/ReadFileAccessor.h"
#include "OsAbstractions/WriteFileAccessor.h"
#include "OsServicesTestFixture.h"
#include "Platform/Testing/Files.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"

namespace {

using namespace os_services_testing;
using os_services::FileAccessor;
using os_services::FileAccessorFactory;
using os_services::FileAccessorInterface;

class FileAccessorTest : public OsServicesTest {
protected:
    void SetUp() override
    {
        OsServicesTest::SetUp();
        m_factory = kstd::MakeShared<FileAccessorFactory>(sc_testTag, Root());
        ASSERT_TRUE(m_factory);
    }

    // This check runs before the factory is released, because releasing an accessor does not close
    // its file.
    void TearDown() override
    {
        // Every test closes what it opened: a handle left open is a leak.
        EXPECT_EQ(platform::files::OpenHandleCount(), 0u);
        m_factory.Reset();
        OsServicesTest::TearDown();
    }

    // The template parameter picks which factory call builds the accessor; the result comes back
    // converted to the concrete type.
    template <typename Accessor>
    kstd::SharedPointer<Accessor> Create(const std::u16string& folder, const std::u16string& name,
                                         const std::u16string& extension)
    {
        kstd::SharedPointer<FileAccessorInterface> accessor;
        if constexpr (std::is_same_v<Accessor, os_services::ReadFileAccessor>) {
            m_factory->CreateReadFileAccessor(accessor, W(folder), W(name), W(extension));
        } else {
            m_factory->CreateWriteFileAccessor(accessor, W(folder), W(name), W(extension));
        }
        // Null when the factory refused, e.g. for parts that leave the folder.
        return kstd::SharedPointer<Accessor>::ConvertFrom(accessor);
    }

    // An accessor as components see it: the factory's interface only.
    kstd::SharedPointer<FileAccessorInterface> Make(bool reading, const std::u16string& name = u"dump")
    {
        kstd::SharedPointer<FileAccessorInterface> accessor;
        if (reading) {
            m_factory->CreateReadFileAccessor(accessor, W(u"c:\\temp"), W(name), W(u"txt"));
        } else {
            m_factory->CreateWriteFileAccessor(accessor, W(u"c:\\temp"), W(name), W(u"txt"));
        }
        EXPECT_TRUE(accessor);
        return accessor;
    }

    kstd::SharedPointer<FileAccessorFactory> m_factory;
};

// Text as raw bytes, to compare with the test file system's contents.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The path that Make's folder, the default name and "txt" produce.
constexpr char16_t sc_dumpPath[] = u"\\DosDevices\\c:\\temp\\dump.txt";

TEST_F(FileAccessorTest, PathAndNodeNameAreBuiltFromTheThreePartsAsGiven)
{
    struct Case {
        std::u16string folder, name, extension, nodeName, path;
    };
    // Parts are joined as given, never trimmed: a trailing backslash on the folder gives a double
    // backslash, and an empty extension leaves a trailing dot.
    for (const Case& c : {Case{u"F", u"N", u"E", u"N.E", u"\\DosDevices\\F\\N.E"},
                          Case{u"c:\\temp", u"dump", u"txt", u"dump.txt", u"\\DosDevices\\c:\\temp\\dump.txt"},
                          Case{u"c:\\temp\\", u"dump", u"", u"dump.", u"\\DosDevices\\c:\\temp\\\\dump."}}) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        auto accessor = Create<os_services::ReadFileAccessor>(c.folder, c.name, c.extension);
        ASSERT_TRUE(accessor);
        EXPECT_EQ(Text(accessor->GetName()), c.nodeName);
        EXPECT_EQ(Text(accessor->GetPath()), c.path);
        // The directory is the prefix plus the folder alone.
        EXPECT_EQ(Text(accessor->GetDirectory()), u"\\DosDevices\\" + c.folder);
        EXPECT_EQ(accessor->GetParent(), m_factory.Get());
    }
}

TEST_F(FileAccessorTest, ReadAndWriteAccessorsForOnePathAreIndependentObjects)
{
    auto reader = Create<os_services::ReadFileAccessor>(u"F", u"N", u"E");
    auto writer = Create<os_services::WriteFileAccessor>(u"F", u"N", u"E");
    ASSERT_TRUE(reader && writer);
    // Compared through the common base, since the two concrete types differ.
    EXPECT_NE(static_cast<FileAccessor*>(reader.Get()), static_cast<FileAccessor*>(writer.Get()));
    EXPECT_EQ(Text(reader->GetPath()), Text(writer->GetPath()));
    // Releasing one accessor leaves the other's path whole.
    reader.Reset();
    EXPECT_EQ(Text(writer->GetPath()), u"\\DosDevices\\F\\N.E");
}

// The folder may come from the registry: no part may lead the path out of it.
TEST_F(FileAccessorTest, PartsThatLeaveTheFolderAreRefused)
{
    struct Case {
        std::u16string folder, name, extension;
    };
    // Each case hides ".." as a part, a forward slash or a drive colon in one of the three parts,
    // so that the path could name a place outside the folder.
    for (const Case& c : {Case{u"c:\\temp", u"..\\windows\\x", u"sys"}, Case{u"c:\\temp", u"a/b", u"txt"},
                          Case{u"c:\\temp", u"d:x", u"txt"}, Case{u"c:\\temp", u"..", u"txt"},
                          Case{u"c:\\temp", u"name", u"txt\\..\\x"}, Case{u"c:\\temp\\..\\windows", u"x", u"sys"},
                          Case{u"..", u"x", u"sys"}, Case{u"c:/temp/../windows", u"x", u"sys"}}) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()) + " " + std::string(c.name.begin(), c.name.end()));
        EXPECT_FALSE(Create<os_services::WriteFileAccessor>(c.folder, c.name, c.extension));
    }
    // Dots inside names are fine.
    EXPECT_TRUE(Create<os_services::WriteFileAccessor>(u"c:\\temp\\..data", u"a..b", u"tar.gz"));
}

TEST_F(FileAccessorTest, CreationUnderAllocationFailureGivesNoAccessorAndLeavesNothingBehind)
{
    kstd::WString folder(u"c:\\temp");
    kstd::WString name(u"dump");
    kstd::WString extension(u"txt");
    // Each run either gets no accessor or one with the whole path; the cleanup closure is empty
    // because the accessor dies with the closure.
    testing_support::SweepResult result = testing_support::SweepAllocationFailures([&] {
        kstd::SharedPointer<FileAccessorInterface> made;
        m_factory->CreateWriteFileAccessor(made, folder, name, extension);
        if (!made) {
            return STATUS_NO_MEMORY;
        }
        // A name from the string factory's fallback would still be a name;
        // the path must be whole.
        auto accessor = kstd::SharedPointer<os_services::WriteFileAccessor>::ConvertFrom(made);
        EXPECT_EQ(Text(accessor->GetPath()), u"\\DosDevices\\c:\\temp\\dump.txt");
        return STATUS_SUCCESS;
    },
    [] {},
    testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    // The counts pin the sweep's classification: 9 failed and 9 tolerated runs.
    EXPECT_EQ(result.failedRuns, 9u);
    EXPECT_EQ(result.toleratedRuns, 9u);
}

TEST_F(FileAccessorTest, WhatIsWrittenReadsBackInPiecesUpToTheEnd)
{
    // The writer can create a file only in a folder that exists.
    platform::files::AddFolder(u"\\DosDevices\\c:\\temp");
    auto writer = Make(false);
    ASSERT_EQ(writer->Open(), STATUS_SUCCESS);
    std::string first = "first line\n";
    std::string second = "second";
    ULONG written = 0;
    ASSERT_EQ(writer->Transfer(first.data(), static_cast<ULONG>(first.size()), written), STATUS_SUCCESS);
    EXPECT_EQ(written, first.size());
    ASSERT_EQ(writer->Transfer(second.data(), static_cast<ULONG>(second.size()), written), STATUS_SUCCESS);
    ULONG64 size = 0;
    // The size is read while the writer is still open and already counts both writes.
    ASSERT_EQ(writer->GetSize(size), STATUS_SUCCESS);
    EXPECT_EQ(size, first.size() + second.size());
    ASSERT_EQ(writer->Close(), STATUS_SUCCESS);
    EXPECT_EQ(platform::files::Contents(sc_dumpPath), Bytes(first + second));

    // Pieces of 5: the last one is short, then the end reads as nothing.
    auto reader = Make(true);
    ASSERT_EQ(reader->Open(), STATUS_SUCCESS);
    ASSERT_EQ(reader->GetSize(size), STATUS_SUCCESS);
    EXPECT_EQ(size, first.size() + second.size());
    std::string readBack;
    std::vector<ULONG> pieces;
    // The loop is capped at 10 reads; read starts at 99 so that a read leaving it unchanged would
    // show.
    for (int i = 0; i < 10; ++i) {
        char buffer[5];
        ULONG read = 99;
        ASSERT_EQ(reader->Transfer(buffer, sizeof(buffer), read), STATUS_SUCCESS);
        pieces.push_back(read);
        if (read == 0) {
            break;
        }
        readBack.append(buffer, read);
    }
    // "first line\n" is 11 bytes and "second" 6, 17 in all: three full pieces of 5, a short piece
    // of 2, then 0 at the end.
    EXPECT_EQ(pieces, (std::vector<ULONG>{5, 5, 5, 2, 0}));
    EXPECT_EQ(readBack, first + second);
    ASSERT_EQ(reader->Close(), STATUS_SUCCESS);

    // Opening again starts over: the writer empties the file, so a shorter
    // text leaves nothing of the longer one behind; the reader reads it from
    // its start.
    std::string shorter = "new";
    // The same writer is reopened after Close; its file is emptied, so only "new" remains.
    ASSERT_EQ(writer->Open(), STATUS_SUCCESS);
    ASSERT_EQ(writer->Transfer(shorter.data(), static_cast<ULONG>(shorter.size()), written), STATUS_SUCCESS);
    ASSERT_EQ(writer->Close(), STATUS_SUCCESS);
    EXPECT_EQ(platform::files::Contents(sc_dumpPath), Bytes(shorter));
    ASSERT_EQ(reader->Open(), STATUS_SUCCESS);
    char buffer[16];
    ULONG read = 0;
    ASSERT_EQ(reader->Transfer(buffer, sizeof(buffer), read), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, read), shorter);
    ASSERT_EQ(reader->Close(), STATUS_SUCCESS);
    EXPECT_TRUE(LogMessages().empty());
}

TEST_F(FileAccessorTest, AMissingFileOrFolderIsNotOpenedAndIsReported)
{
    // The logged text quotes the ZwCreateFile call; only the status at the end differs per case.
    const std::u16string createText =
        u"ZwCreateFile(&handle, desiredAccess, &attributes, &ioStatus, nullptr, 0x00000080, 0x00000001, "
        u"createDisposition, 0x00000020 | 0x00000040, nullptr, 0) Failed with status 0x";
    struct Case {
        const char* what;
        bool folderExists;
        bool reading;
        NTSTATUS expected;
    };
    for (const Case& c : {Case{"no file to read", true, true, STATUS_OBJECT_NAME_NOT_FOUND},
                          Case{"no folder to read from", false, true, STATUS_OBJECT_PATH_NOT_FOUND},
                          Case{"no folder to write into", false, false, STATUS_OBJECT_PATH_NOT_FOUND}}) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty file system and an empty log.
        platform::files::Reset();
        ClearLog();
        if (c.folderExists) {
            platform::files::AddFolder(u"\\DosDevices\\c:\\temp");
        }
        auto accessor = Make(c.reading);
        EXPECT_EQ(accessor->Open(), c.expected);
        EXPECT_EQ(platform::files::OpenHandleCount(), 0u);
        // A failed open must not create the file, not even for the writer.
        EXPECT_FALSE(platform::files::Contents(sc_dumpPath));
        ASSERT_EQ(m_log->calls.size(), 1u);
        // The expected status picks the hex suffix of the logged status.
        EXPECT_EQ(m_log->calls[0].message, createText + (c.expected == STATUS_OBJECT_NAME_NOT_FOUND
                                                              ? u"C0000034"
                                                              : u"C000003A"));
        EXPECT_EQ(m_log->calls[0].fileNumber, 131u);
        // The source is the accessor's node name, name plus extension.
        EXPECT_EQ(m_log->calls[0].source, u"dump.txt");
        // Nothing was opened, so there is nothing to close.
        EXPECT_EQ(accessor->Close(), STATUS_SUCCESS);
    }
}

TEST_F(FileAccessorTest, OperationsWithoutAnOpenFileAreRefusedAndReported)
{
    // An existing file, so that the reader can open it.
    platform::files::SetFile(sc_dumpPath, Bytes("contents"));
    for (bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "reader" : "writer");
        ClearLog();
        auto accessor = Make(reading);
        char buffer[4] = {'a', 'b', 'c', 'd'};
        ULONG transferred = 99;
        ULONG64 size = 99;
        // Never opened, and opened then closed: both hold no file.
        for (int round = 0; round < 2; ++round) {
            // Transfer and GetSize refuse without a file and zero their outputs rather than
            // leaving 99 behind.
            EXPECT_EQ(accessor->Transfer(buffer, sizeof(buffer), transferred), STATUS_INVALID_DEVICE_STATE);
            EXPECT_EQ(transferred, 0u);
            EXPECT_EQ(accessor->GetSize(size), STATUS_INVALID_DEVICE_STATE);
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(accessor->Close(), STATUS_SUCCESS);
            ASSERT_EQ(accessor->Open(), STATUS_SUCCESS);
            ASSERT_EQ(accessor->Close(), STATUS_SUCCESS);
        }
        // Two rounds times Transfer and GetSize give four entries; Close without a file succeeds
        // and logs nothing.
        EXPECT_EQ(LogMessages(), (std::vector<std::u16string>(4, u"m_fileHandle is null")));

        // A second Open would lose the first handle: it is refused and the
        // file stays usable; a missing buffer is refused too.
        ClearLog();
        ASSERT_EQ(accessor->Open(), STATUS_SUCCESS);
        // The second Open is refused while the first handle stays the only one open.
        EXPECT_EQ(accessor->Open(), STATUS_INVALID_DEVICE_STATE);
        EXPECT_EQ(platform::files::OpenHandleCount(), 1u);
        // A null buffer is refused before the file is touched.
        EXPECT_EQ(accessor->Transfer(nullptr, sizeof(buffer), transferred), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"buffer is null"}));
        ASSERT_EQ(accessor->Transfer(buffer, sizeof(buffer), transferred), STATUS_SUCCESS);
        EXPECT_EQ(transferred, sizeof(buffer));
        ASSERT_EQ(accessor->Close(), STATUS_SUCCESS);
    }
    // The reader only read; the writer's Open emptied "contents" and its write left "abcd".
    EXPECT_EQ(platform::files::Contents(sc_dumpPath), Bytes("abcd"));
}

TEST_F(FileAccessorTest, FileSystemFailuresAreReportedAndMoveNothing)
{
    platform::files::AddFolder(u"\\DosDevices\\c:\\temp");
    auto writer = Make(false);
    ASSERT_EQ(writer->Open(), STATUS_SUCCESS);
    ULONG transferred = 0;
    char abc[] = {'a', 'b', 'c'};
    char def[] = {'d', 'e', 'f'};
    ASSERT_EQ(writer->Transfer(abc, 3, transferred), STATUS_SUCCESS);
    // Only the next write fails, with the given status; the call after it succeeds.
    platform::files::FailNext(platform::files::Call::Write, STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(writer->Transfer(def, 3, transferred), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(transferred, 0u);
    // The failed write did not move the offset: the retry lands after "abc".
    ASSERT_EQ(writer->Transfer(def, 3, transferred), STATUS_SUCCESS);
    ULONG64 size = 99;
    platform::files::FailNext(platform::files::Call::QueryInformation, STATUS_DEVICE_DATA_ERROR);
    // A failed size query zeroes size rather than leaving 99.
    EXPECT_EQ(writer->GetSize(size), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(writer->Close(), STATUS_SUCCESS);
    EXPECT_EQ(platform::files::Contents(sc_dumpPath), Bytes("abcdef"));

    auto reader = Make(true);
    ASSERT_EQ(reader->Open(), STATUS_SUCCESS);
    char buffer[4];
    platform::files::FailNext(platform::files::Call::Read, STATUS_DEVICE_DATA_ERROR);
    // A failed read moves the offset neither: the retry still reads from the start.
    EXPECT_EQ(reader->Transfer(buffer, sizeof(buffer), transferred), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(transferred, 0u);
    ASSERT_EQ(reader->Transfer(buffer, sizeof(buffer), transferred), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, transferred), "abcd");
    ASSERT_EQ(reader->Close(), STATUS_SUCCESS);

    // One entry per failure, in the order they happened, each quoting the failing call and its
    // status.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::u16string>{
                  u"ZwWriteFile(GetFileHandle(), nullptr, nullptr, nullptr, &ioStatus, buffer, length, &byteOffset, "
                  u"nullptr) Failed with status 0xC000009C",
                  u"ZwQueryInformationFile(m_fileHandle, &ioStatus, &information, sizeof(information), "
                  u"FileStandardInformation) Failed with status 0xC000009C",
                  u"ZwReadFile(GetFileHandle(), nullptr, nullptr, nullptr, &ioStatus, buffer, length, &byteOffset, "
                  u"nullptr) Failed with status 0xC000009C"}));
}

// An object name counts its bytes in 16 bits; a longer path must not be cut
// to a prefix that names another file.
TEST_F(FileAccessorTest, APathTooLongForAnObjectNameIsRefusedNotCut)
{
    // The path is 32793 characters; cut to 16 bits of bytes it would read
    // "\DosDevices\c:\temp\aaaaa".
    const std::u16string prefix = u"\\DosDevices\\c:\\temp\\aaaaa";
    // The path takes 32793 × 2 = 65586 bytes, which in 16 bits wraps to 50 bytes, or 25
    // characters: exactly this prefix, which the test plants as another file.
    platform::files::SetFile(prefix, Bytes("someone else's"));
    // The long folder exists, so only the length can make Open fail.
    platform::files::AddFolder(u"\\DosDevices\\c:\\temp\\" + std::u16string(32769, u'a'));
    kstd::SharedPointer<FileAccessorInterface> writer;
    m_factory->CreateWriteFileAccessor(writer, W(u"c:\\temp\\" + std::u16string(32769, u'a')), W(u"n"), W(u"e"));
    ASSERT_TRUE(writer);
    // Refused before any file-system call, so no handle is opened and the planted file keeps its
    // contents.
    EXPECT_EQ(writer->Open(), STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(platform::files::OpenHandleCount(), 0u);
    EXPECT_EQ(platform::files::Contents(prefix), Bytes("someone else's"));
    EXPECT_EQ(LogMessages(),
              (std::vector<std::u16string>{u"DescribePath(m_path, objectName) Failed with status 0xC0000033"}));
}

// Releasing an accessor leaves its file open: the owner closes it first.
TEST_F(FileAccessorTest, ReleasingAnAccessorDoesNotCloseItsFile)
{
    platform::files::AddFolder(u"\\DosDevices\\c:\\temp");
    auto closedByOwner = Make(false, u"closed");
    auto leftOpen = Make(false, u"open");
    ASSERT_EQ(closedByOwner->Open(), STATUS_SUCCESS);
    ASSERT_EQ(leftOpen->Open(), STATUS_SUCCESS);
    ASSERT_EQ(closedByOwner->Close(), STATUS_SUCCESS);
    closedByOwner.Reset();
    leftOpen.Reset();
    // Only leftOpen's handle is still open.
    EXPECT_EQ(platform::files::OpenHandleCount(), 1u);
    // Clearing the file system closes that handle, so the teardown check finds none open.
    platform::files::Reset();
}

TEST_F(FileAccessorTest, FileOperationsAllocateNothing)
{
    platform::files::AddFolder(u"\\DosDevices\\c:\\temp");
    auto writer = Make(false);
    auto reader = Make(true);
    // The pool's allocation counter before the file calls; it must be unchanged after them.
    uint64_t before = platform::pool::AllocationSequence();
    char text[] = {'x', 'y'};
    ULONG transferred = 0;
    ULONG64 size = 0;
    EXPECT_EQ(writer->Open(), STATUS_SUCCESS);
    EXPECT_EQ(writer->Transfer(text, sizeof(text), transferred), STATUS_SUCCESS);
    EXPECT_EQ(writer->GetSize(size), STATUS_SUCCESS);
    EXPECT_EQ(writer->Close(), STATUS_SUCCESS);
    EXPECT_EQ(reader->Open(), STATUS_SUCCESS);
    EXPECT_EQ(reader->Transfer(text, sizeof(text), transferred), STATUS_SUCCESS);
    EXPECT_EQ(reader->Close(), STATUS_SUCCESS);
    EXPECT_EQ(platform::pool::AllocationSequence(), before);
}

using FileAccessorDeathTest = FileAccessorTest;

TEST_F(FileAccessorDeathTest, FileOperationsAboveThePassiveLevelStopTheSystem)
{
    platform::files::AddFolder(u"\\DosDevices\\c:\\temp");
    auto writer = Make(false);
    // Each death statement runs in a child process, so the writer in this process stays unopened
    // between the checks.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            (void)writer->Open();
        },
        "VERIFIER STOP: pageable code Open runs at level 2");
    // APC_LEVEL is below dispatch, so Open's own level check passes and ZwCreateFile is what
    // stops.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel apc(APC_LEVEL);
            (void)writer->Open();
        },
        "VERIFIER STOP: ZwCreateFile at level 1");
    // Back at the passive level Open works, and the remaining checks need an open file.
    ASSERT_EQ(writer->Open(), STATUS_SUCCESS);
    char text[] = {'x'};
    ULONG transferred = 0;
    ULONG64 size = 0;
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            (void)writer->Transfer(text, sizeof(text), transferred);
        },
        "VERIFIER STOP: pageable code Transfer runs at level 2");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            (void)writer->GetSize(size);
        },
        "VERIFIER STOP: pageable code GetSize runs at level 2");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            (void)writer->Close();
        },
        "VERIFIER STOP: pageable code Close runs at level 2");
    // Closed at the passive level, so the teardown check finds no handle open.
    ASSERT_EQ(writer->Close(), STATUS_SUCCESS);
}

}  // namespace
