/*
 * Copies the caller's bytes into a buffer that only ever grows, keeps the count of valid bytes
 * apart from the buffer's size, and shows that count as text.
 */
#include "ObjectTree/BlobAttributeValue.h"

#include "StandardLibrary/NumberText.h"

NTSTATUS BlobAttributeValue::CopyFrom(const UCHAR* bytes, ULONG64 length)
{
    // Set to zero first, so a failed resize leaves the length at 0.
    m_length = 0;
    if (length > m_bytes.GetSize()) {
        NTSTATUS status = kstd::ResizeVector(m_bytes, static_cast<SIZE_T>(length));
        if (status != STATUS_SUCCESS) {
            return STATUS_NO_MEMORY;
        }
    }
    UCHAR* target = m_bytes.GetData();
    for (ULONG64 index = 0; index < length; ++index) {
        target[index] = bytes[index];
    }
    m_length = length;
    return STATUS_SUCCESS;
}

kstd::WString BlobAttributeValue::ValueText() const
{
    return kstd::WString(u"Length = ") + kstd::ToWString(kstd::NumberFormat<ULONG64>{m_length, 10, 10});
}
