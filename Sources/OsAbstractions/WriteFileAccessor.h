#pragma once
// A file accessor for writing its file.
#include "OsAbstractions/FileAccessor.h"

namespace os_services {

class WriteFileAccessor final : public FileAccessor {
public:
    WriteFileAccessor(ObjectTreeNode* parent, const kstd::WString& folder, const kstd::WString& fileName,
                      const kstd::WString& extension)
        : FileAccessor(parent, folder, fileName, extension)
    {
    }
    ~WriteFileAccessor() override = default;

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x83;
};

}  // namespace os_services
