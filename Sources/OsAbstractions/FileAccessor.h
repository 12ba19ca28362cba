#pragma once
// The common part of the reading and the writing file accessor: a tree node
// (not dumpable) named after the file, "<file name>.<extension>", bound to the
// path "\DosDevices\<folder>\<file name>.<extension>". The three parts are
// used as given: no separator is added or removed at either end. Nothing is
// opened at construction; an owner closes an open file before it drops its
// last reference, since destruction only frees the strings.
//
// The file handle is a kernel handle opened for synchronous I/O; it is null
// while no file is open. Close and GetSize are the same for both kinds; the
// kinds open and transfer in their own way. No lock: one owner drives an
// accessor, at PASSIVE_LEVEL.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/FileAccessorInterface.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class FileAccessor : public ObjectTreeNode, public FileAccessorInterface {
public:
    ~FileAccessor() override;

    _Must_inspect_result_ NTSTATUS Close() final;
    _Must_inspect_result_ NTSTATUS GetSize(ULONG64& size) final;

    const kstd::WString& GetDirectory() const { return m_directory; }
    const kstd::WString& GetFileName() const { return m_fileName; }
    const kstd::WString& GetExtension() const { return m_extension; }
    const kstd::WString& GetPath() const { return m_path; }

    // STATUS_OBJECT_NAME_INVALID unless the parts name a file inside the
    // folder: the file name and the extension hold no separator, drive colon
    // or NUL and the name is not "." or "..", and the folder holds no ".."
    // step and no NUL. Where the folder comes from configuration, this keeps
    // the path from leaving it.
    _Must_inspect_result_ static NTSTATUS CheckPathParts(const kstd::WString& folder, const kstd::WString& fileName,
                                                         const kstd::WString& extension);

protected:
    FileAccessor(ObjectTreeNode* parent, const kstd::WString& folder, const kstd::WString& fileName,
                 const kstd::WString& extension);

    // Opens the path with the access and disposition of the kind and keeps
    // the handle; STATUS_INVALID_DEVICE_STATE when a file is open already.
    _Must_inspect_result_ NTSTATUS OpenFile(ACCESS_MASK desiredAccess, ULONG createDisposition);

    // STATUS_INVALID_DEVICE_STATE, reported, when no file is open.
    _Must_inspect_result_ NTSTATUS CheckOpen();

    // What both kinds check before a transfer: CheckOpen's status, else
    // STATUS_INVALID_PARAMETER, reported, for a null buffer.
    _Must_inspect_result_ NTSTATUS CheckTransfer(PVOID buffer);

    HANDLE GetFileHandle() const { return m_fileHandle; }

private:
    kstd::ClassSignature<0x81> m_classSignature;
    HANDLE m_fileHandle = nullptr;
    kstd::WString m_directory;
    kstd::WString m_fileName;
    kstd::WString m_extension;
    kstd::WString m_path;
};

}  // namespace os_services
