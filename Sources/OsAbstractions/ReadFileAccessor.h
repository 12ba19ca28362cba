#pragma once
// A file accessor for reading its file: Open finds an existing file, Transfer
// reads from the offset onwards. The offset is the next byte to read.
#include "OsAbstractions/FileAccessor.h"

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
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x82;
    ULONG64 m_offset = 0;
};

}  // namespace os_services
