#pragma once
// A file accessor for writing its file: Open creates the file or empties the
// one there, Transfer appends. The offset is where the next write goes.
#include "OsAbstractions/FileAccessor.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_services {

class WriteFileAccessor final : public FileAccessor {
public:
    WriteFileAccessor(ObjectTreeNode* parent, const kstd::WString& folder, const kstd::WString& fileName,
                      const kstd::WString& extension)
        : FileAccessor(parent, folder, fileName, extension)
    {
    }
    ~WriteFileAccessor() override = default;

    _Must_inspect_result_ NTSTATUS Open() override;
    _Must_inspect_result_ NTSTATUS Transfer(PVOID buffer, ULONG length, ULONG& bytesTransferred) override;

private:
    kstd::ClassSignature<0x83> m_classSignature;
    ULONG64 m_offset = 0;
};

}  // namespace os_services
