#pragma once
// Kernel file calls as the driver makes them: open or create a file by its
// object name, read and write at an explicit byte offset, ask for its size,
// close the handle. Every call runs at PASSIVE_LEVEL. Handles must be kernel
// handles (OBJ_KERNEL_HANDLE) opened for synchronous I/O; I/O completes before
// the call returns. Here the files live in an in-memory file system that tests
// fill and read (Platform/Testing/Files.h).
#include "Platform/NtStatus.h"
#include "Platform/NtTypes.h"

using ACCESS_MASK = ULONG;
using PHANDLE = HANDLE*;

// Access rights.
#define SYNCHRONIZE   0x00100000
#define GENERIC_WRITE 0x40000000
#define GENERIC_READ  0x80000000

// Sharing granted to later openers.
#define FILE_SHARE_READ 0x00000001

#define FILE_ATTRIBUTE_NORMAL 0x00000080

// What to do when the file exists or does not.
#define FILE_OPEN         0x00000001  // open an existing file, fail otherwise
#define FILE_OVERWRITE_IF 0x00000005  // truncate an existing file, create it otherwise

// Create options.
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#define FILE_NON_DIRECTORY_FILE      0x00000040

// IO_STATUS_BLOCK.Information after a successful create.
#define FILE_OPENED      0x00000001
#define FILE_CREATED     0x00000002
#define FILE_OVERWRITTEN 0x00000003

// Object attributes.
#define OBJ_CASE_INSENSITIVE 0x00000040
#define OBJ_KERNEL_HANDLE    0x00000200

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

#define InitializeObjectAttributes(p, n, a, r, s) \
    do {                                          \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);  \
        (p)->RootDirectory = (r);                 \
        (p)->Attributes = (a);                    \
        (p)->ObjectName = (n);                    \
        (p)->SecurityDescriptor = (s);            \
        (p)->SecurityQualityOfService = nullptr;  \
    } while (false)

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

using PIO_APC_ROUTINE = void (*)(PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, ULONG Reserved);

enum FILE_INFORMATION_CLASS {
    FileStandardInformation = 5,
};

struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};

// STATUS_OBJECT_NAME_NOT_FOUND when FILE_OPEN finds no such file,
// STATUS_OBJECT_PATH_NOT_FOUND when its folder does not exist,
// STATUS_FILE_IS_A_DIRECTORY when the name is a folder, STATUS_OBJECT_NAME_INVALID
// for a malformed name (an empty component).
_Must_inspect_result_ NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess,
                                            POBJECT_ATTRIBUTES ObjectAttributes, PIO_STATUS_BLOCK IoStatusBlock,
                                            PLARGE_INTEGER AllocationSize, ULONG FileAttributes, ULONG ShareAccess,
                                            ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                                            ULONG EaLength);

// Reads up to Length bytes at ByteOffset (the handle's position when null);
// Information is the count read. STATUS_END_OF_FILE when the offset is at or
// beyond the end.
_Must_inspect_result_ NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine,
                                          PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer,
                                          ULONG Length, PLARGE_INTEGER ByteOffset, PULONG Key);

// Writes Length bytes at ByteOffset (the handle's position when null); a gap
// beyond the old end reads as zeros.
_Must_inspect_result_ NTSTATUS ZwWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine,
                                           PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer,
                                           ULONG Length, PLARGE_INTEGER ByteOffset, PULONG Key);

// STATUS_INFO_LENGTH_MISMATCH when the buffer is too small for the class.
_Must_inspect_result_ NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                                      PVOID FileInformation, ULONG Length,
                                                      FILE_INFORMATION_CLASS FileInformationClass);

NTSTATUS ZwClose(HANDLE Handle);
