#pragma once
// The one implementation behind kstd::WString (16-bit characters) and
// kstd::String (8-bit characters). Each derives from it with itself as TSelf,
// so that Substring and the operators hand back the concrete type.
//
// The buffer comes from the non-paged pool ("kstr") and, once it exists, always
// holds the text followed by a zero: length < capacity and buffer[length] == 0.
// A string that never held text has no buffer, length 0 and capacity 0. The
// string owns its buffer; copies never share it. No lock: the owner serialises
// access. Nothing throws; the operations that can fail return a status.
#include <cstddef>
#include <cstdint>

#include "Platform/Ntddk.h"
#include "StandardLibrary/PoolTag.h"

namespace kstd {

constexpr ULONG sc_stringPoolTag = MakePoolTag("kstr");
// Buffers never hold fewer characters than this, so short names and the first
// appends of a dump line share one allocation.
constexpr ULONG64 sc_minimumStringCapacity = 64;
// Index returned by Find when the pattern does not occur.
constexpr ULONG64 sc_stringNotFound = ~ULONG64(0);

template <typename TSelf, typename TChar>
class BasicString {
public:
    using Character = TChar;

    BasicString() = default;

    BasicString(const TChar* text, ULONG64 count) { (void)Assign(text, count); }

    // The count comes from the array, not from a terminator; Assign still stops
    // at the first zero.
    template <size_t N>
    BasicString(const TChar (&literal)[N])
    {
        (void)Assign(literal, N - 1);
    }

    BasicString(const BasicString& other)
    {
        if (this != &other) {
            (void)Assign(other.m_buffer, other.m_length);
        }
    }

    // The source is left empty, without a buffer: it must not keep a pointer to
    // the buffer it handed over.
    BasicString(BasicString&& other) noexcept
        : m_buffer(other.m_buffer), m_length(other.m_length), m_capacity(other.m_capacity)
    {
        other.Forget();
    }

    virtual ~BasicString() { FreeBuffer(); }

    // An empty source empties the target (Assign alone would refuse it and keep
    // the old text). On an allocation failure the target is left empty.
    BasicString& operator=(const BasicString& other)
    {
        if (this != &other) {
            if (other.m_length == 0) {
                Clear();
            } else {
                (void)Assign(other.m_buffer, other.m_length);
            }
        }
        return *this;
    }

    // Frees the target's own buffer before taking over the source's.
    BasicString& operator=(BasicString&& other) noexcept
    {
        if (this != &other) {
            FreeBuffer();
            m_buffer = other.m_buffer;
            m_length = other.m_length;
            m_capacity = other.m_capacity;
            other.Forget();
        }
        return *this;
    }

    // Replaces the text by at most count characters of text, stopping at the
    // first zero. An empty text is refused and leaves the string as it was.
    _Must_inspect_result_ NTSTATUS Assign(const TChar* text, ULONG64 count)
    {
        if (text == nullptr || count == 0) {
            return STATUS_UNSUCCESSFUL;
        }
        if (m_capacity <= count) {
            // The text may lie inside the buffer being replaced (a string
            // assigned from itself): it is copied before that buffer goes.
            const ULONG64 newCapacity = LargestOf(sc_minimumStringCapacity, m_capacity, Twice(SaturatingAdd(count, 1)));
            TChar* newBuffer = AllocateCharacters(newCapacity);
            if (newBuffer == nullptr) {
                FreeBuffer();
                return STATUS_NO_MEMORY;
            }
            const ULONG64 length = CopyText(newBuffer, text, count);
            FreeBuffer();
            m_buffer = newBuffer;
            m_capacity = newCapacity;
            m_length = length;
            return STATUS_SUCCESS;
        }
        m_length = CopyText(m_buffer, text, count);
        return STATUS_SUCCESS;
    }

    // Appends exactly count characters, zeros included. On failure the string
    // is unchanged.
    _Must_inspect_result_ NTSTATUS Append(const TChar* text, ULONG64 count)
    {
        if (text == nullptr || count == 0) {
            return STATUS_INVALID_PARAMETER;
        }
        if (count > ~ULONG64(0) - m_length) {
            return STATUS_NO_MEMORY;
        }
        ULONG64 newLength = m_length + count;
        if (m_capacity > newLength) {
            // The text may lie inside this very buffer (a string appended to itself).
            RtlMoveMemory(m_buffer + m_length, text, count * sizeof(TChar));
        } else {
            ULONG64 newCapacity = LargestOf(sc_minimumStringCapacity, m_capacity, Twice(newLength));
            TChar* newBuffer = AllocateCharacters(newCapacity);
            if (newBuffer == nullptr) {
                return STATUS_NO_MEMORY;
            }
            if (m_length != 0) {
                RtlCopyMemory(newBuffer, m_buffer, m_length * sizeof(TChar));
            }
            // Copied before the old buffer goes, since text may point into it.
            RtlCopyMemory(newBuffer + m_length, text, count * sizeof(TChar));
            FreeBuffer();
            m_buffer = newBuffer;
            m_capacity = newCapacity;
        }
        m_length = newLength;
        m_buffer[m_length] = 0;
        return STATUS_SUCCESS;
    }

    // Sets the length to count. New characters are 0. On an allocation failure
    // the string is unchanged (callers see it as a shorter length).
    void Resize(ULONG64 count)
    {
        if (count < m_length) {
            m_length = count;
            m_buffer[m_length] = 0;
            return;
        }
        if (count == m_length) {
            return;
        }
        if (count < m_capacity) {
            // Room enough: zero the characters the text grows over.
            RtlZeroMemory(m_buffer + m_length, (count - m_length) * sizeof(TChar));
            m_length = count;
            m_buffer[m_length] = 0;
            return;
        }
        ULONG64 newCapacity =
            LargestOf(sc_minimumStringCapacity, m_capacity, SaturatingAdd(Twice(count), 2));
        TChar* newBuffer = AllocateCharacters(newCapacity);
        if (newBuffer == nullptr) {
            return;
        }
        if (m_length != 0) {
            RtlCopyMemory(newBuffer, m_buffer, m_length * sizeof(TChar));
        }
        newBuffer[m_length] = 0;
        newBuffer[newCapacity - 1] = 0;
        FreeBuffer();
        m_buffer = newBuffer;
        m_capacity = newCapacity;
        m_length = count;
    }

    // Characters [position, position + count), cut at the end of the text.
    TSelf Substring(ULONG64 position, ULONG64 count) const
    {
        TSelf result;
        if (position >= m_length) {
            return result;
        }
        ULONG64 available = m_length - position;
        (void)result.Assign(m_buffer + position, count < available ? count : available);
        return result;
    }

    // Index of the first occurrence of the count characters of text, or
    // sc_stringNotFound. An empty pattern matches at 0.
    ULONG64 Find(const TChar* text, ULONG64 count) const
    {
        if (m_length < count) {
            return sc_stringNotFound;
        }
        if (count == 0) {
            return 0;
        }
        if (text == nullptr) {
            return sc_stringNotFound;
        }
        for (ULONG64 index = 0; index <= m_length - count; ++index) {
            if (RtlCompareMemory(m_buffer + index, text, count * sizeof(TChar)) == count * sizeof(TChar)) {
                return index;
            }
        }
        return sc_stringNotFound;
    }

    // Past the capacity (no buffer, or a failed allocation) the subscript lands
    // in the spare character, never outside the object.
    TChar& operator[](ULONG64 index) { return index < m_capacity ? m_buffer[index] : m_spare; }
    const TChar& operator[](ULONG64 index) const { return index < m_capacity ? m_buffer[index] : m_spare; }

    TSelf& operator+=(const BasicString& other)
    {
        if (m_buffer == nullptr) {
            (void)Assign(other.m_buffer, other.m_length);
        } else {
            (void)Append(other.m_buffer, other.m_length);
        }
        return static_cast<TSelf&>(*this);
    }

    bool operator==(const BasicString& other) const
    {
        if (m_length != other.m_length) {
            return false;
        }
        return m_length == 0 ||
               RtlCompareMemory(m_buffer, other.m_buffer, m_length * sizeof(TChar)) == m_length * sizeof(TChar);
    }
    bool operator!=(const BasicString& other) const { return !(*this == other); }

    const TChar* GetBuffer() const { return m_buffer; }
    TChar* GetBuffer() { return m_buffer; }
    ULONG64 GetLength() const { return m_length; }
    ULONG64 GetCapacity() const { return m_capacity; }

private:
    static constexpr ULONG64 Twice(ULONG64 value) { return value > ~ULONG64(0) / 2 ? ~ULONG64(0) : value * 2; }
    static constexpr ULONG64 SaturatingAdd(ULONG64 a, ULONG64 b) { return a > ~ULONG64(0) - b ? ~ULONG64(0) : a + b; }
    static constexpr ULONG64 LargestOf(ULONG64 a, ULONG64 b, ULONG64 c)
    {
        ULONG64 larger = a > b ? a : b;
        return larger > c ? larger : c;
    }

    // Zero-filled; a size whose byte count overflows asks for the largest size,
    // which the pool refuses.
    static TChar* AllocateCharacters(ULONG64 capacity)
    {
        SIZE_T bytes = capacity > SIZE_MAX / sizeof(TChar) ? SIZE_MAX : SIZE_T(capacity * sizeof(TChar));
        return static_cast<TChar*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, bytes, sc_stringPoolTag));
    }

    // At most count characters of text up to its first zero, then the
    // terminator; the length copied.
    // The text is measured before anything is written, then moved at once:
    // it may lie inside the target, behind its start (a string assigned from
    // a part of itself). A loop that copied as it measured had to test at
    // every character whether its store reached the text.
    static ULONG64 CopyText(TChar* target, const TChar* text, ULONG64 count)
    {
        ULONG64 length = 0;
        while (length < count && text[length] != 0) {
            ++length;
        }
        RtlMoveMemory(target, text, length * sizeof(TChar));
        target[length] = 0;
        return length;
    }

    void FreeBuffer()
    {
        if (m_buffer != nullptr) {
            ExFreePoolWithTag(m_buffer, sc_stringPoolTag);
        }
        Forget();
    }

    void Forget()
    {
        m_buffer = nullptr;
        m_length = 0;
        m_capacity = 0;
    }

    // Empty text, buffer kept for later use.
    void Clear()
    {
        if (m_buffer != nullptr) {
            m_length = 0;
            m_buffer[0] = 0;
        }
    }

    TChar m_spare = 0;
    TChar* m_buffer = nullptr;
    ULONG64 m_length = 0;
    ULONG64 m_capacity = 0;
};

}  // namespace kstd
