#pragma once
// A component's handle on one file, bound at creation to its path. Every
// operation is file I/O and runs at PASSIVE_LEVEL only. The owner opens the
// file, moves through it from its start with Transfer, and closes it before it
// drops its last reference: releasing the accessor does not close the file.
#include "Platform/Ntddk.h"

namespace os_services {

class FileAccessorInterface {
public:
    virtual ~FileAccessorInterface() = default;

    // A reading accessor opens an existing file (STATUS_OBJECT_NAME_NOT_FOUND
    // when there is none); a writing accessor creates the file or empties the
    // one there. Either starts at offset 0. STATUS_INVALID_DEVICE_STATE when
    // the accessor already holds an open file.
    _Must_inspect_result_ virtual NTSTATUS Open() = 0;

    // Closes the open file; an accessor with none has nothing to close and
    // succeeds. The accessor may be opened again afterwards.
    _Must_inspect_result_ virtual NTSTATUS Close() = 0;

    // The size of the open file in bytes. GetSize and Transfer answer
    // STATUS_INVALID_DEVICE_STATE when the accessor holds no open file.
    _Must_inspect_result_ virtual NTSTATUS GetSize(ULONG64& size) = 0;

    // Moves `length` bytes between `buffer` and the file at the current offset
    // and advances the offset by the count moved. A reading accessor fills the
    // buffer: fewer bytes than asked (0 at the end) means the end was reached.
    // A writing accessor writes the whole buffer. Nothing moves on failure.
    _Must_inspect_result_ virtual NTSTATUS Transfer(PVOID buffer, ULONG length, ULONG& bytesTransferred) = 0;

protected:
    FileAccessorInterface() = default;
    FileAccessorInterface(const FileAccessorInterface&) = delete;
    FileAccessorInterface& operator=(const FileAccessorInterface&) = delete;
};

}  // namespace os_services
