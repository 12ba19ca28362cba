/*
 * Tests the in-memory file model behind ZwCreateFile, ZwReadFile, ZwWriteFile,
 * ZwQueryInformationFile and ZwClose: how disposition and access decide what an open does, how an
 * explicit offset or the handle's position places each transfer, and which misuse stops with a
 * verifier message. Files and folders are set up and inspected through platform::files, which also
 * injects failures. Each test must close every handle it opens, since TearDown checks that none is
 * left open.
 */
#include <string>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Files.h"
#include "Platform/Testing/Irql.h"
#include "Platform/ZwFile.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Synchronous, non-directory opens; with these options the access must include SYNCHRONIZE.
constexpr ULONG kSynchronousFile = FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE;

class ZwFileTest : public testing_support::PoolCheckedTest {
protected:
    void TearDown() override
    {
        // Checked before the base teardown, so a leaked handle fails the test that leaked it.
        EXPECT_EQ(platform::files::OpenHandleCount(), 0u);
        PoolCheckedTest::TearDown();
    }

    // Opens `path` with the given access and disposition, as a kernel handle
    // for synchronous I/O unless told otherwise.
    NTSTATUS Open(const std::u16string& path, ACCESS_MASK access, ULONG disposition, HANDLE& handle,
                  ULONG_PTR* information = nullptr, ULONG attributes = OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE,
                  ULONG options = kSynchronousFile)
    {
        // A copy, so data() gives a writable buffer for the counted string, whose lengths are in
        // bytes.
        std::u16string name = path;
        UNICODE_STRING objectName = {static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                                     static_cast<USHORT>(name.size() * sizeof(WCHAR)), name.data()};
        OBJECT_ATTRIBUTES objectAttributes;
        // No root directory and no security descriptor.
        InitializeObjectAttributes(&objectAttributes, &objectName, attributes, nullptr, nullptr);
        IO_STATUS_BLOCK ioStatus = {};
        NTSTATUS status = ZwCreateFile(&handle, access, &objectAttributes, &ioStatus, nullptr, FILE_ATTRIBUTE_NORMAL,
                                       FILE_SHARE_READ, disposition, options, nullptr, 0);
        // Information reports the outcome of the open, such as FILE_CREATED.
        if (information != nullptr) {
            *information = ioStatus.Information;
        }
        return status;
    }
};

// Each char becomes one byte, with no terminator.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST_F(ZwFileTest, FilesAreOpenedCreatedReadAndWrittenAsTheDispositionAndAccessSay)
{
    const std::u16string path = u"\\DosDevices\\c:\\temp\\a.txt";
    HANDLE handle = nullptr;
    // Nothing exists after reset; a malformed name or a folder is not a file.
    EXPECT_EQ(Open(path, GENERIC_READ | SYNCHRONIZE, FILE_OPEN, handle), STATUS_OBJECT_PATH_NOT_FOUND);
    // With the folder present only the file itself is missing.
    platform::files::AddFolder(u"\\DosDevices\\c:\\temp");
    EXPECT_EQ(Open(path, GENERIC_READ | SYNCHRONIZE, FILE_OPEN, handle), STATUS_OBJECT_NAME_NOT_FOUND);
    // The doubled backslash leaves an empty part in the path.
    EXPECT_EQ(Open(u"\\DosDevices\\c:\\temp\\\\a.txt", GENERIC_WRITE | SYNCHRONIZE, FILE_OVERWRITE_IF, handle),
              STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(Open(u"\\DosDevices\\c:\\temp", GENERIC_WRITE | SYNCHRONIZE, FILE_OVERWRITE_IF, handle),
              STATUS_FILE_IS_A_DIRECTORY);
    // Synchronous I/O needs the right to wait on the file.
    EXPECT_EQ(Open(path, GENERIC_WRITE, FILE_OVERWRITE_IF, handle), STATUS_INVALID_PARAMETER);
    // None of the failed opens left a handle.
    EXPECT_EQ(platform::files::OpenHandleCount(), 0u);

    ULONG_PTR information = 0;
    ASSERT_EQ(Open(path, GENERIC_WRITE | SYNCHRONIZE, FILE_OVERWRITE_IF, handle, &information), STATUS_SUCCESS);
    EXPECT_EQ(information, ULONG_PTR(FILE_CREATED));
    IO_STATUS_BLOCK ioStatus = {};
    char text[] = "abc";
    LARGE_INTEGER offset;
    // Writing at offset 5 into an empty file fills bytes 0 to 4 with zeros.
    offset.QuadPart = 5;
    ASSERT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &ioStatus, text, 3, &offset, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(ioStatus.Information, 3u);
    // Without an offset the handle's position follows the last transfer.
    ASSERT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &ioStatus, text, 1, nullptr, nullptr), STATUS_SUCCESS);
    char buffer[16];
    // The handle was opened for writing only.
    EXPECT_EQ(ZwReadFile(handle, nullptr, nullptr, nullptr, &ioStatus, buffer, sizeof(buffer), nullptr, nullptr),
              STATUS_ACCESS_DENIED);
    FILE_STANDARD_INFORMATION standard = {};
    // One byte short of the structure is refused.
    EXPECT_EQ(ZwQueryInformationFile(handle, &ioStatus, &standard, sizeof(standard) - 1, FileStandardInformation),
              STATUS_INFO_LENGTH_MISMATCH);
    ASSERT_EQ(ZwQueryInformationFile(handle, &ioStatus, &standard, sizeof(standard), FileStandardInformation),
              STATUS_SUCCESS);
    // Five zero bytes, "abc" at 5 to 7, then 'a' at 8, where the first write left the position: 9
    // bytes.
    EXPECT_EQ(standard.EndOfFile.QuadPart, 9);
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
    EXPECT_EQ(platform::files::Contents(path), (std::vector<uint8_t>{0, 0, 0, 0, 0, 'a', 'b', 'c', 'a'}));

    // Names compare without regard to case; a reading handle cannot write.
    ASSERT_EQ(Open(u"\\DOSDEVICES\\C:\\TEMP\\A.TXT", GENERIC_READ | SYNCHRONIZE, FILE_OPEN, handle, &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, ULONG_PTR(FILE_OPENED));
    EXPECT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &ioStatus, text, 1, nullptr, nullptr),
              STATUS_ACCESS_DENIED);
    offset.QuadPart = 7;
    // Reading from 7 gives bytes 7 and 8, "ca", and leaves the position at the end.
    ASSERT_EQ(ZwReadFile(handle, nullptr, nullptr, nullptr, &ioStatus, buffer, sizeof(buffer), &offset, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, ioStatus.Information), "ca");
    // At the end of the file a read returns nothing and says so.
    EXPECT_EQ(ZwReadFile(handle, nullptr, nullptr, nullptr, &ioStatus, buffer, sizeof(buffer), nullptr, nullptr),
              STATUS_END_OF_FILE);
    EXPECT_EQ(ioStatus.Information, 0u);
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);

    // Overwriting empties the file; an injected failure changes nothing.
    platform::files::FailNext(platform::files::Call::Create, STATUS_ACCESS_DENIED);
    EXPECT_EQ(Open(path, GENERIC_WRITE | SYNCHRONIZE, FILE_OVERWRITE_IF, handle), STATUS_ACCESS_DENIED);
    // The failed open left all 9 bytes in place.
    EXPECT_EQ(platform::files::Contents(path)->size(), 9u);
    ASSERT_EQ(Open(path, GENERIC_WRITE | SYNCHRONIZE, FILE_OVERWRITE_IF, handle, &information), STATUS_SUCCESS);
    EXPECT_EQ(information, ULONG_PTR(FILE_OVERWRITTEN));
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
    // Overwriting an existing file reports FILE_OVERWRITTEN and leaves it empty.
    EXPECT_EQ(platform::files::Contents(path), std::vector<uint8_t>{});
}

using ZwFileDeathTest = ZwFileTest;

TEST_F(ZwFileDeathTest, MisuseStopsTheSystem)
{
    const std::u16string path = u"\\DosDevices\\c:\\temp\\a.txt";
    platform::files::SetFile(path, Bytes("abc"));
    HANDLE handle = nullptr;
    // OBJ_CASE_INSENSITIVE alone, without OBJ_KERNEL_HANDLE.
    EXPECT_DEATH((void)Open(path, GENERIC_READ | SYNCHRONIZE, FILE_OPEN, handle, nullptr, OBJ_CASE_INSENSITIVE),
                 "VERIFIER STOP: ZwCreateFile without OBJ_KERNEL_HANDLE");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            (void)Open(path, GENERIC_READ | SYNCHRONIZE, FILE_OPEN, handle);
        },
        "VERIFIER STOP: ZwCreateFile at level 2");
    // This handle is open in the test itself, not only in a child process.
    ASSERT_EQ(Open(path, GENERIC_READ | SYNCHRONIZE, FILE_OPEN, handle), STATUS_SUCCESS);
    IO_STATUS_BLOCK ioStatus = {};
    char buffer[4];
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            (void)ZwReadFile(handle, nullptr, nullptr, nullptr, &ioStatus, buffer, sizeof(buffer), nullptr, nullptr);
        },
        "VERIFIER STOP: ZwReadFile at level 2");
    ASSERT_EQ(ZwClose(handle), STATUS_SUCCESS);
    // After the close the same handle value no longer names an open file.
    EXPECT_DEATH((void)ZwClose(handle), "VERIFIER STOP: ZwClose of .*, which is not an open file handle");
    EXPECT_DEATH(
        (void)ZwReadFile(handle, nullptr, nullptr, nullptr, &ioStatus, buffer, sizeof(buffer), nullptr, nullptr),
        "VERIFIER STOP: ZwReadFile of .*, which is not an open file handle");

    // Only synchronous I/O is modelled.
    ASSERT_EQ(Open(path, GENERIC_READ, FILE_OPEN, handle, nullptr, OBJ_KERNEL_HANDLE, FILE_NON_DIRECTORY_FILE),
              STATUS_SUCCESS);
    // Without FILE_SYNCHRONOUS_IO_NONALERT and SYNCHRONIZE the open succeeds, but a read on the
    // handle stops.
    EXPECT_DEATH(
        (void)ZwReadFile(handle, nullptr, nullptr, nullptr, &ioStatus, buffer, sizeof(buffer), nullptr, nullptr),
        "VERIFIER STOP: ZwReadFile: only synchronous I/O without an event or APC is modelled");
    // Closed here so TearDown finds no handle open.
    ASSERT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

}  // namespace
