#pragma once
// A file accessor for reading its file: Open finds an existing file, Transfer
// reads from the offset onwards. The offset is the next byte to read.
#include "OsAbstractions/FileAccessor.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_services {

class ReadFileAccessor final : public FileAccessor {
public:
    ReadFileAccessor(ObjectTreeNode* parent, const kstd::WString& folder, const kstd::WString& fileName,
                     const kstd::WString& extension)
        : FileAccessor(parent, folder, fileName, extension)
    {
    }
    ~ReadFileAccessor() override = default;

    _Must_inspect_result_ NTSTATUS Open() override;
    _Must_inspect_result_ NTSTATUS Transfer(PVOID buffer, ULONG length, ULONG& bytesTransferred) override;

private:
    kstd::ClassSignature<0x82> m_classSignature;
    ULONG64 m_offset = 0;
};

}  // namespace os_services
