#pragma once
// A component's handle on one file, bound at creation to its path. The file
// operations (open for reading or writing, read, write, close) come with the
// first component that needs them; file I/O is PASSIVE_LEVEL work.
namespace os_services {

class FileAccessorInterface {
public:
    virtual ~FileAccessorInterface() = default;

protected:
    FileAccessorInterface() = default;
    FileAccessorInterface(const FileAccessorInterface&) = delete;
    FileAccessorInterface& operator=(const FileAccessorInterface&) = delete;
};

}  // namespace os_services
