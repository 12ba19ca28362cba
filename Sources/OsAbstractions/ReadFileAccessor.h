#pragma once
// A file accessor for reading its file.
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

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x82;
};

}  // namespace os_services
