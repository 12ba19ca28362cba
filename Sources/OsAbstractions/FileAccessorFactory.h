#pragma once
// Makes file accessors: tree node "File Accessor Factory" of the OS services,
// not dumpable, with no state of its own.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/FileAccessorFactoryInterface.h"

namespace os_services {

class FileAccessorFactory final : public ObjectTreeNode, public FileAccessorFactoryInterface {
public:
    explicit FileAccessorFactory(ObjectTreeNode* parent);
    ~FileAccessorFactory() override;

    void CreateReadFileAccessor(kstd::SharedPointer<FileAccessorInterface>& accessor, const kstd::WString& folder,
                                const kstd::WString& fileName, const kstd::WString& extension) override;
    void CreateWriteFileAccessor(kstd::SharedPointer<FileAccessorInterface>& accessor, const kstd::WString& folder,
                                 const kstd::WString& fileName, const kstd::WString& extension) override;

private:
    template <typename Accessor>
    void Create(kstd::SharedPointer<FileAccessorInterface>& accessor, const kstd::WString& folder,
                const kstd::WString& fileName, const kstd::WString& extension);

    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x84;
};

}  // namespace os_services
