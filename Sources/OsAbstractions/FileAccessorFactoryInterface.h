#pragma once
// Where components get their file accessors (from the OS services).
#include "OsAbstractions/FileAccessorInterface.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class FileAccessorFactoryInterface {
public:
    virtual ~FileAccessorFactoryInterface() = default;

    // An accessor for "\DosDevices\<folder>\<file name>.<extension>", a tree
    // node under the factory; nothing is opened. Empty when it cannot be
    // allocated or the parts do not name a file inside the folder.
    virtual void CreateReadFileAccessor(kstd::SharedPointer<FileAccessorInterface>& accessor,
                                        const kstd::WString& folder, const kstd::WString& fileName,
                                        const kstd::WString& extension) = 0;
    virtual void CreateWriteFileAccessor(kstd::SharedPointer<FileAccessorInterface>& accessor,
                                         const kstd::WString& folder, const kstd::WString& fileName,
                                         const kstd::WString& extension) = 0;

protected:
    FileAccessorFactoryInterface() = default;
    FileAccessorFactoryInterface(const FileAccessorFactoryInterface&) = delete;
    FileAccessorFactoryInterface& operator=(const FileAccessorFactoryInterface&) = delete;
};

}  // namespace os_services
