#define SOURCE_FILE_NUMBER SourceFileFileAccessor

#include "OsAbstractions/FileAccessor.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"

namespace os_services {
namespace {

constexpr WCHAR sc_dosDevices[] = u"\\DosDevices\\";

// The node name holds only the file name and extension; the folder does not appear in it.
kstd::WString NodeName(const kstd::WString& fileName, const kstd::WString& extension)
{
    return fileName + u"." + extension;
}

bool IsSeparator(WCHAR character) { return character == u'\\' || character == u'/'; }

bool HoldsNul(const kstd::WString& text)
{
    for (ULONG64 i = 0; i < text.GetLength(); ++i) {
        // The strings carry a counted length, so a NUL can sit inside them; this check rejects it.
        if (text[i] == 0) {
            return true;
        }
    }
    return false;
}

// One component of a path: no separator, no drive colon, no NUL.
bool IsPlainComponent(const kstd::WString& text)
{
    for (ULONG64 i = 0; i < text.GetLength(); ++i) {
        WCHAR character = text[i];
        if (character == 0 || character == u':' || IsSeparator(character)) {
            return false;
        }
    }
    return true;
}

// Only an exact "." or ".." matches; "..a" and "..." do not.
bool IsDotOrDotDot(const WCHAR* text, ULONG64 length)
{
    return (length == 1 && text[0] == u'.') || (length == 2 && text[0] == u'.' && text[1] == u'.');
}

bool HoldsParentStep(const kstd::WString& folder)
{
    ULONG64 start = 0;
    // The loop runs to i == length so that the last segment, which has no separator after it, is
    // tested too. For "logs\..\x" the segment from 5 to 7 is ".." and the result is true.
    for (ULONG64 i = 0; i <= folder.GetLength(); ++i) {
        if (i == folder.GetLength() || IsSeparator(folder[i])) {
            if (i - start == 2 && folder[start] == u'.' && folder[start + 1] == u'.') {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

// The object name of the path. Its length is counted in bytes in 16 bits: a
// longer path would be cut to a prefix, which names another file.
NTSTATUS DescribePath(kstd::WString& path, UNICODE_STRING& objectName)
{
    // 0xFFFE / 2 allows 32767 characters, or 65534 bytes; 32768 characters would be 65536 bytes
    // and wrap to 0 in the USHORT.
    if (path.GetBuffer() == nullptr || path.GetLength() > 0xFFFE / sizeof(WCHAR)) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    objectName.Buffer = path.GetBuffer();
    objectName.Length = static_cast<USHORT>(path.GetLength() * sizeof(WCHAR));
    objectName.MaximumLength = objectName.Length;
    return STATUS_SUCCESS;
}

}  // namespace

// m_path is built from m_directory, which works only if m_directory is declared before m_path,
// because members initialise in declaration order. Folder Logs, file trace and extension bin give
// \DosDevices\Logs\trace.bin. Nothing is validated here.
FileAccessor::FileAccessor(ObjectTreeNode* parent, const kstd::WString& folder, const kstd::WString& fileName,
                           const kstd::WString& extension)
    : ObjectTreeNode(NodeName(fileName, extension), parent, false, 1000),
      m_directory(sc_dosDevices + folder),
      m_fileName(fileName),
      m_extension(extension),
      m_path(m_directory + u"\\" + fileName + u"." + extension)
{
}

FileAccessor::~FileAccessor()
{
    if (m_fileHandle != nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices,
                  u"%s %s: released with %s still open; its handle stays open", TraceInstanceName(this),
                  TraceName(this), TraceText(m_path));
    }
}

NTSTATUS FileAccessor::OpenFile(ACCESS_MASK desiredAccess, ULONG createDisposition)
{
    PAGED_CODE();
    // Only one handle is held at a time: a second open fails instead of replacing the first.
    if (m_fileHandle != nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices, u"%s %s: %s is open already",
                  TraceInstanceName(this), TraceName(this), TraceText(m_path));
        return STATUS_INVALID_DEVICE_STATE;
    }
    UNICODE_STRING objectName = {};
    // Fails for a path too long for a UNICODE_STRING; the object name points at the path's own
    // buffer.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, DescribePath(m_path, objectName));
    // A kernel handle: in the table of whatever process this thread runs in,
    // that process could use or close it.
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE handle = nullptr;
    IO_STATUS_BLOCK ioStatus = {};
    // Others may open the file only for reading while this handle is open; synchronous
    // non-alertable I/O makes each call wait, and a directory at the path fails the open.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices,
                          ZwCreateFile(&handle, desiredAccess, &attributes, &ioStatus, nullptr, FILE_ATTRIBUTE_NORMAL,
                                       FILE_SHARE_READ, createDisposition,
                                       FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0));
    // Stored only after success, so a failed open leaves the object closed.
    m_fileHandle = handle;
    return STATUS_SUCCESS;
}

NTSTATUS FileAccessor::CheckOpen()
{
    if (m_fileHandle == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, m_fileHandle);
        return STATUS_INVALID_DEVICE_STATE;
    }
    return STATUS_SUCCESS;
}

NTSTATUS FileAccessor::CheckTransfer(PVOID buffer)
{
    NTSTATUS status = CheckOpen();
    if (status != STATUS_SUCCESS) {
        return status;
    }
    if (buffer == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, buffer);
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS FileAccessor::Close()
{
    PAGED_CODE();
    if (m_fileHandle == nullptr) {
        // Closing a closed accessor succeeds, so Close may be called more than once.
        return STATUS_SUCCESS;
    }
    // Forgotten whatever the answer: a handle is never closed twice.
    HANDLE handle = m_fileHandle;
    m_fileHandle = nullptr;
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, ZwClose(handle));
    return STATUS_SUCCESS;
}

NTSTATUS FileAccessor::GetSize(ULONG64& size)
{
    PAGED_CODE();
    // Zeroed first, so every failure returns size 0.
    size = 0;
    NTSTATUS status = CheckOpen();
    if (status != STATUS_SUCCESS) {
        return status;
    }
    FILE_STANDARD_INFORMATION information = {};
    IO_STATUS_BLOCK ioStatus = {};
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices,
                          ZwQueryInformationFile(m_fileHandle, &ioStatus, &information, sizeof(information),
                                                 FileStandardInformation));
    // EndOfFile is the file's size in bytes.
    size = static_cast<ULONG64>(information.EndOfFile.QuadPart);
    return STATUS_SUCCESS;
}

NTSTATUS FileAccessor::CheckPathParts(const kstd::WString& folder, const kstd::WString& fileName,
                                      const kstd::WString& extension)
{
    // A file name of "..\x" fails on its separator, "." fails as a dot name, and a folder "a\..\b"
    // fails on its parent step.
    if (!IsPlainComponent(fileName) || !IsPlainComponent(extension) || HoldsNul(folder) ||
        IsDotOrDotDot(fileName.GetBuffer(), fileName.GetLength()) || HoldsParentStep(folder)) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    return STATUS_SUCCESS;
}

}  // namespace os_services
