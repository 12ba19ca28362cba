/*
 * Builds reading and writing accessors through one template, Create, which both public methods
 * call with the same arguments. Create empties the caller's pointer, checks the path parts with
 * FileAccessor::CheckPathParts, and allocates the accessor under this block tag with the factory
 * as its tree parent. It then compares the length of the resulting path with the length the parts
 * should give and discards a shorter or longer one. On any failure it traces the cause and leaves
 * the caller's pointer empty, so a non-empty result always names the file the caller asked for.
 */
#include "OsAbstractions/FileAccessorFactory.h"

#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/ReadFileAccessor.h"
#include "OsAbstractions/WriteFileAccessor.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace os_services {
namespace {

constexpr ULONG sc_fileAccessorBlockTag = kstd::MakePoolTag("sptr");

// "\DosDevices\", the folder, "\", the name, "." and the extension.
ULONG64 ExpectedPathLength(const kstd::WString& folder, const kstd::WString& fileName, const kstd::WString& extension)
{
    // For folder "C:\Logs" (7), name "trace" (5) and extension "etl" (3) this gives 12 + 7 + 1 + 5
    // + 1 + 3 = 29.
    return 12 + folder.GetLength() + 1 + fileName.GetLength() + 1 + extension.GetLength();
}

}  // namespace

FileAccessorFactory::FileAccessorFactory(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"File Accessor Factory"), parent, false, 1000)
{
}

FileAccessorFactory::~FileAccessorFactory() = default;

void FileAccessorFactory::CreateReadFileAccessor(kstd::SharedPointer<FileAccessorInterface>& accessor,
                                                 const kstd::WString& folder, const kstd::WString& fileName,
                                                 const kstd::WString& extension)
{
    Create<ReadFileAccessor>(accessor, folder, fileName, extension);
}

void FileAccessorFactory::CreateWriteFileAccessor(kstd::SharedPointer<FileAccessorInterface>& accessor,
                                                  const kstd::WString& folder, const kstd::WString& fileName,
                                                  const kstd::WString& extension)
{
    Create<WriteFileAccessor>(accessor, folder, fileName, extension);
}

template <typename Accessor>
void FileAccessorFactory::Create(kstd::SharedPointer<FileAccessorInterface>& accessor, const kstd::WString& folder,
                                 const kstd::WString& fileName, const kstd::WString& extension)
{
    // Emptied first, so every early return below leaves the caller with no accessor rather than an
    // older one.
    accessor.Reset();
    NTSTATUS status = FileAccessor::CheckPathParts(folder, fileName, extension);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices,
                  u"%s %s: folder %s, file %s, extension %s do not name a file in the folder: %X",
                  TraceInstanceName(this), TraceName(this), TraceText(folder), TraceText(fileName),
                  TraceText(extension), status);
        return;
    }
    // The factory is passed as the parent, which makes the new accessor a tree node under it.
    kstd::SharedPointer<Accessor> made =
        kstd::MakeShared<Accessor>(sc_fileAccessorBlockTag, this, folder, fileName, extension);
    // The strings cannot report a failed allocation; a cut path would name
    // another file.
    if (made && made->GetPath().GetLength() != ExpectedPathLength(folder, fileName, extension)) {
        made.Reset();
    }
    if (!made) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices, u"%s %s: no memory for the accessor of %s",
                  TraceInstanceName(this), TraceName(this), TraceText(fileName));
        return;
    }
    // Handed over only after every check has passed.
    accessor = kstd::move(made);
}

}  // namespace os_services
