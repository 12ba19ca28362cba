#pragma once
// Makes file accessors: tree node "File Accessor Factory" of the OS services,
// not dumpable, with no state of its own.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/FileAccessorFactoryInterface.h"
#include "StandardLibrary/ClassSignature.h"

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

    kstd::ClassSignature<0x84> m_classSignature;
};

}  // namespace os_services
