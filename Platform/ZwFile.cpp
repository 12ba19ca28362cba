// The kernel file calls over an in-memory file system, filled and read by
// tests through Platform/Testing/Files.h. I/O completes synchronously.
#include "Platform/ZwFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Files.h"
#include "Platform/Testing/Verifier.h"

namespace platform::files {
namespace {

// Larger writes are refused as if the volume were full.
constexpr uint64_t kLargestFile = 256ull * 1024 * 1024;
// Kernel handles have the top bit set; values are never reused, so a stale
// handle of an earlier test is never mistaken for a live one.
constexpr uintptr_t kFirstHandle = 0xFFFFFFFF80000004ull;
// Either synchronous-I/O option.
constexpr ULONG kSynchronousOptions = 0x10 | FILE_SYNCHRONOUS_IO_NONALERT;

// One entry per open handle; path is the folded name used as the key into the file map, access is
// the caller's DesiredAccess tested bit by bit against GENERIC_READ and GENERIC_WRITE, and
// position is where a read or write without a ByteOffset starts.
struct OpenFile {
    std::u16string path;  // folded
    ACCESS_MASK access;
    bool synchronous;
    uint64_t position;
};

// All state of the file system; every access to the sets and maps is made under lock. Reset clears
// the maps but leaves nextHandle alone, so handle values keep rising across tests.
struct FileSystem {
    std::mutex lock;
    std::set<std::u16string> folders;
    std::map<std::u16string, std::vector<uint8_t>> files;
    std::map<uintptr_t, OpenFile> handles;
    std::map<Call, NTSTATUS> failures;
    uintptr_t nextHandle = kFirstHandle;
};

// A function-local static, built on first use, so tests and the kernel calls share one instance
// without any ordering of static initialisers.
FileSystem& Files()
{
    static FileSystem fileSystem;
    return fileSystem;
}

// Only ASCII capitals are lowered, so names compare case-insensitively for A-Z alone;
// "\\Dir\\File" and "\\dir\\file" name the same entry.
std::u16string Fold(const std::u16string& path)
{
    std::u16string folded(path);
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return folded;
}

// Everything before the last separator: "\\a\\b" gives "\\a", and "\\a" gives the empty text,
// which FolderExists treats as the root.
std::u16string FolderOf(const std::u16string& path)
{
    size_t last = path.rfind(u'\\');
    return last == std::u16string::npos ? std::u16string() : path.substr(0, last);
}

// Adds `folder` and the folders above it; lock held.
void AddFolders(FileSystem& fs, const std::u16string& folder)
{
    // Walks up one component at a time and stops at the empty root: "\\a\\b" inserts "\\a\\b" and
    // then "\\a".
    for (std::u16string current = folder; !current.empty(); current = FolderOf(current)) {
        fs.folders.insert(current);
    }
}

bool FolderExists(const FileSystem& fs, const std::u16string& folder)
{
    // The empty folder is the root and always exists, so a file directly under the root needs no
    // AddFolder.
    return folder.empty() || fs.folders.count(folder) != 0;
}

// A name starts with a separator and has no empty component.
bool IsWellFormed(const std::u16string& path)
{
    // "\\" is refused for being too short, and "\\a\\" for its trailing separator.
    if (path.size() < 2 || path[0] != u'\\' || path.back() == u'\\') {
        return false;
    }
    // A doubled separator would mean an empty component, as in "\\a\\\\b".
    return path.find(u"\\\\") == std::u16string::npos;
}

void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
}

// Takes the failure a test asked for; lock held.
bool TakeFailure(FileSystem& fs, Call call, NTSTATUS& status)
{
    // A failure is one-shot: the entry is erased when taken, so only the next matching call fails.
    // A second FailNext for the same call before it is taken replaces the status rather than
    // queuing it.
    auto found = fs.failures.find(call);
    if (found == fs.failures.end()) {
        return false;
    }
    status = found->second;
    fs.failures.erase(found);
    return true;
}

// Fills the caller's I/O status block and returns the same status, so every early exit is one
// return statement.
NTSTATUS Complete(PIO_STATUS_BLOCK ioStatus, NTSTATUS status, ULONG_PTR information)
{
    ioStatus->Status = status;
    ioStatus->Information = information;
    return status;
}

OpenFile& LookUp(FileSystem& fs, HANDLE handle, const char* caller)
{
    // A handle that was never issued or is already closed is reported through the verifier.
    auto found = fs.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (found == fs.handles.end()) {
        platform::verifier::Fail("%s of %p, which is not an open file handle", caller, handle);
    }
    return found->second;
}

// The checks shared by reads and writes; lock held.
OpenFile& CheckTransfer(FileSystem& fs, const char* caller, HANDLE handle, HANDLE event, PIO_APC_ROUTINE apcRoutine,
                        PIO_STATUS_BLOCK ioStatus, PVOID buffer, ULONG length)
{
    OpenFile& file = LookUp(fs, handle, caller);
    // A null buffer is accepted only for a zero length; ZwWriteFile relies on this when it skips
    // the copy for Length 0.
    if (ioStatus == nullptr || (buffer == nullptr && length != 0)) {
        platform::verifier::Fail("%s with a null %s", caller, ioStatus == nullptr ? "I/O status block" : "buffer");
    }
    // Only synchronous handles are accepted, meaning ones opened with a synchronous option and
    // SYNCHRONIZE access, because every transfer here completes before returning.
    if (event != nullptr || apcRoutine != nullptr || !file.synchronous) {
        platform::verifier::Fail("%s: only synchronous I/O without an event or APC is modelled", caller);
    }
    return file;
}

}  // namespace

void AddFolder(const std::u16string& path)
{
    FileSystem& fs = Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    AddFolders(fs, Fold(path));
}

void SetFile(const std::u16string& path, const std::vector<uint8_t>& contents)
{
    FileSystem& fs = Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    std::u16string folded = Fold(path);
    // The folders above the file are created along with it, so tests can place a file at any depth
    // in one call.
    AddFolders(fs, FolderOf(folded));
    fs.files[folded] = contents;
}

std::optional<std::vector<uint8_t>> Contents(const std::u16string& path)
{
    FileSystem& fs = Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    auto found = fs.files.find(Fold(path));
    if (found == fs.files.end()) {
        return std::nullopt;
    }
    // A copy of the bytes is returned, so later writes by the driver do not change what the test
    // holds.
    return found->second;
}

void FailNext(Call call, NTSTATUS status)
{
    FileSystem& fs = Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    // Arms the next call of that kind; see TakeFailure.
    fs.failures[call] = status;
}

size_t OpenHandleCount()
{
    FileSystem& fs = Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    // Lets a test check that the driver closed every handle it opened.
    return fs.handles.size();
}

void Reset()
{
    FileSystem& fs = Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    fs.folders.clear();
    fs.files.clear();
    fs.handles.clear();
    fs.failures.clear();
}

}  // namespace platform::files

using platform::files::Call;
using platform::files::FileSystem;

NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                      PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER /*AllocationSize*/, ULONG /*FileAttributes*/,
                      ULONG /*ShareAccess*/, ULONG CreateDisposition, ULONG CreateOptions, PVOID /*EaBuffer*/,
                      ULONG /*EaLength*/)
{
    platform::files::CheckPassive("ZwCreateFile");
    if (FileHandle == nullptr || ObjectAttributes == nullptr || IoStatusBlock == nullptr ||
        ObjectAttributes->ObjectName == nullptr) {
        platform::verifier::Fail("ZwCreateFile with a null handle, attributes, name or I/O status block");
    }
    // A handle in the table of whatever process the thread runs in could be
    // used, or closed, by that process.
    if ((ObjectAttributes->Attributes & OBJ_KERNEL_HANDLE) == 0) {
        platform::verifier::Fail("ZwCreateFile without OBJ_KERNEL_HANDLE");
    }
    if (ObjectAttributes->RootDirectory != nullptr) {
        platform::verifier::Fail("ZwCreateFile relative to a root directory is not modelled");
    }
    // A wrong structure size is reported to the caller as a status, while null pointers and a
    // missing kernel-handle attribute are reported through the verifier.
    if (ObjectAttributes->Length != sizeof(OBJECT_ATTRIBUTES)) {
        return platform::files::Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    }
    const UNICODE_STRING& name = *ObjectAttributes->ObjectName;
    // Length is in bytes, so an odd value cannot hold whole 16-bit characters, and a length beyond
    // MaximumLength is inconsistent.
    if (name.Length % sizeof(WCHAR) != 0 || name.Length > name.MaximumLength ||
        (name.Buffer == nullptr && name.Length != 0)) {
        return platform::files::Complete(IoStatusBlock, STATUS_OBJECT_NAME_INVALID, 0);
    }
    bool synchronous = (CreateOptions & platform::files::kSynchronousOptions) != 0;
    // Only the two dispositions used by the driver are accepted; FILE_OPEN needs an existing file,
    // and FILE_OVERWRITE_IF creates or truncates one.
    if ((synchronous && (DesiredAccess & SYNCHRONIZE) == 0) ||
        (CreateDisposition != FILE_OPEN && CreateDisposition != FILE_OVERWRITE_IF)) {
        return platform::files::Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    }
    std::u16string path = platform::files::Fold(std::u16string(name.Buffer, name.Length / sizeof(WCHAR)));

    FileSystem& fs = platform::files::Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    NTSTATUS failure;
    // An injected failure is taken after the parameter checks but before the name is looked up, so
    // it applies even to a name that would otherwise fail.
    if (platform::files::TakeFailure(fs, Call::Create, failure)) {
        return platform::files::Complete(IoStatusBlock, failure, 0);
    }
    if (!platform::files::IsWellFormed(path)) {
        return platform::files::Complete(IoStatusBlock, STATUS_OBJECT_NAME_INVALID, 0);
    }
    if (!platform::files::FolderExists(fs, platform::files::FolderOf(path))) {
        return platform::files::Complete(IoStatusBlock, STATUS_OBJECT_PATH_NOT_FOUND, 0);
    }
    // A name that is itself a folder cannot be opened as a file.
    if (fs.folders.count(path) != 0) {
        return platform::files::Complete(IoStatusBlock, STATUS_FILE_IS_A_DIRECTORY, 0);
    }
    auto existing = fs.files.find(path);
    ULONG_PTR information = FILE_OPENED;
    if (CreateDisposition == FILE_OPEN) {
        if (existing == fs.files.end()) {
            return platform::files::Complete(IoStatusBlock, STATUS_OBJECT_NAME_NOT_FOUND, 0);
        }
    } else {
        // Information reports FILE_CREATED for a new name and FILE_OVERWRITTEN for an existing
        // one, and in both cases the contents start empty.
        information = existing == fs.files.end() ? FILE_CREATED : FILE_OVERWRITTEN;
        fs.files[path].clear();
    }
    uintptr_t handle = fs.nextHandle;
    // Handles go up in steps of 4 from kFirstHandle, so the first three opens get kFirstHandle,
    // kFirstHandle+4 and kFirstHandle+8.
    fs.nextHandle += 4;
    fs.handles[handle] = platform::files::OpenFile{path, DesiredAccess, synchronous, 0};
    *FileHandle = reinterpret_cast<HANDLE>(handle);
    return platform::files::Complete(IoStatusBlock, STATUS_SUCCESS, information);
}

NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID /*ApcContext*/,
                    PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                    PULONG /*Key*/)
{
    platform::files::CheckPassive("ZwReadFile");
    FileSystem& fs = platform::files::Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    platform::files::OpenFile& file = platform::files::CheckTransfer(fs, "ZwReadFile", FileHandle, Event,
                                                                     ApcRoutine, IoStatusBlock, Buffer, Length);
    if ((file.access & GENERIC_READ) == 0) {
        return platform::files::Complete(IoStatusBlock, STATUS_ACCESS_DENIED, 0);
    }
    // A negative offset is refused before an injected failure is taken, so it does not use up that
    // failure.
    if (ByteOffset != nullptr && ByteOffset->QuadPart < 0) {
        return platform::files::Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    }
    NTSTATUS failure;
    if (platform::files::TakeFailure(fs, Call::Read, failure)) {
        return platform::files::Complete(IoStatusBlock, failure, 0);
    }
    // An entry exists for every open path, because ZwCreateFile only issues handles for names in
    // the map and Reset clears handles together with files.
    const std::vector<uint8_t>& contents = fs.files[file.path];
    uint64_t offset = ByteOffset != nullptr ? static_cast<uint64_t>(ByteOffset->QuadPart) : file.position;
    // Reading at or past the end gives STATUS_END_OF_FILE and no bytes, and that includes offset 0
    // of an empty file.
    if (offset >= contents.size()) {
        return platform::files::Complete(IoStatusBlock, STATUS_END_OF_FILE, 0);
    }
    // A short read is still a success: with 10 bytes, offset 8 and Length 5, two bytes are copied,
    // Information is 2 and the position becomes 10.
    size_t count = static_cast<size_t>(std::min<uint64_t>(Length, contents.size() - offset));
    std::memcpy(Buffer, contents.data() + offset, count);
    file.position = offset + count;
    return platform::files::Complete(IoStatusBlock, STATUS_SUCCESS, count);
}

NTSTATUS ZwWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID /*ApcContext*/,
                     PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                     PULONG /*Key*/)
{
    platform::files::CheckPassive("ZwWriteFile");
    FileSystem& fs = platform::files::Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    platform::files::OpenFile& file = platform::files::CheckTransfer(fs, "ZwWriteFile", FileHandle, Event,
                                                                     ApcRoutine, IoStatusBlock, Buffer, Length);
    if ((file.access & GENERIC_WRITE) == 0) {
        return platform::files::Complete(IoStatusBlock, STATUS_ACCESS_DENIED, 0);
    }
    if (ByteOffset != nullptr && ByteOffset->QuadPart < 0) {
        return platform::files::Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    }
    NTSTATUS failure;
    if (platform::files::TakeFailure(fs, Call::Write, failure)) {
        return platform::files::Complete(IoStatusBlock, failure, 0);
    }
    std::vector<uint8_t>& contents = fs.files[file.path];
    uint64_t offset = ByteOffset != nullptr ? static_cast<uint64_t>(ByteOffset->QuadPart) : file.position;
    // Written as two comparisons so that offset + Length cannot overflow: at offset kLargestFile -
    // 10, a Length of 10 passes but 11 is refused.
    if (offset > platform::files::kLargestFile || Length > platform::files::kLargestFile - offset) {
        return platform::files::Complete(IoStatusBlock, STATUS_INSUFFICIENT_RESOURCES, 0);
    }
    if (offset + Length > contents.size()) {
        // Writing past the end fills the gap with zeros: 3 bytes at offset 5 into an empty file
        // give 8 bytes, the first 5 of them zero.
        contents.resize(static_cast<size_t>(offset + Length), 0);
    }
    if (Length != 0) {
        std::memcpy(contents.data() + offset, Buffer, Length);
    }
    file.position = offset + Length;
    return platform::files::Complete(IoStatusBlock, STATUS_SUCCESS, Length);
}

NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                ULONG Length, FILE_INFORMATION_CLASS FileInformationClass)
{
    platform::files::CheckPassive("ZwQueryInformationFile");
    FileSystem& fs = platform::files::Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    platform::files::OpenFile& file = platform::files::LookUp(fs, FileHandle, "ZwQueryInformationFile");
    if (IoStatusBlock == nullptr || FileInformation == nullptr) {
        platform::verifier::Fail("ZwQueryInformationFile with a null I/O status block or buffer");
    }
    if (FileInformationClass != FileStandardInformation) {
        platform::verifier::Fail("ZwQueryInformationFile of class %d is not modelled",
                                 static_cast<int>(FileInformationClass));
    }
    // A buffer that is too small is reported before an injected failure is taken.
    if (Length < sizeof(FILE_STANDARD_INFORMATION)) {
        return platform::files::Complete(IoStatusBlock, STATUS_INFO_LENGTH_MISMATCH, 0);
    }
    NTSTATUS failure;
    if (platform::files::TakeFailure(fs, Call::QueryInformation, failure)) {
        return platform::files::Complete(IoStatusBlock, failure, 0);
    }
    uint64_t size = fs.files[file.path].size();
    FILE_STANDARD_INFORMATION information = {};
    // The allocation is rounded up to whole 4096-byte units: size 0 gives 0, 1 gives 4096, 4096
    // stays 4096 and 4097 gives 8192.
    information.AllocationSize.QuadPart = static_cast<LONGLONG>((size + 4095) / 4096 * 4096);
    information.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    information.NumberOfLinks = 1;
    std::memcpy(FileInformation, &information, sizeof(information));
    return platform::files::Complete(IoStatusBlock, STATUS_SUCCESS, sizeof(information));
}

NTSTATUS ZwClose(HANDLE Handle)
{
    platform::files::CheckPassive("ZwClose");
    FileSystem& fs = platform::files::Files();
    std::lock_guard<std::mutex> hold(fs.lock);
    // The lookup runs first, so closing an unknown or already closed handle is reported through
    // the verifier before anything is erased.
    platform::files::LookUp(fs, Handle, "ZwClose");
    fs.handles.erase(reinterpret_cast<uintptr_t>(Handle));
    return STATUS_SUCCESS;
}
