#pragma once
// The bytes of a Blob configuration attribute: a private copy of the caller's
// bytes and the number of them that are valid.
#include "Platform/Ntddk.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

class BlobAttributeValue final {
public:
    BlobAttributeValue() = default;
    BlobAttributeValue(BlobAttributeValue&&) = default;
    BlobAttributeValue& operator=(BlobAttributeValue&&) = default;

    // Copies `length` bytes. STATUS_NO_MEMORY when the copy cannot be had; the
    // blob then holds nothing and its length is 0.
    _Must_inspect_result_ NTSTATUS CopyFrom(const UCHAR* bytes, ULONG64 length);

    // The first byte, or null when the blob holds none.
    const UCHAR* GetBytes() const { return m_bytes.GetData(); }
    ULONG64 GetLength() const { return m_length; }

    // "Length = " and the length in decimal.
    kstd::WString ValueText() const;

private:
    kstd::Vector<UCHAR> m_bytes;
    ULONG64 m_length = 0;
};
