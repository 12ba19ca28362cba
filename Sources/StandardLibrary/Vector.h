#pragma once
// A growable array in non-paged pool ("kvec").
//
// After a resize to n elements the storage holds exactly 2 x n elements: it is
// reallocated on every change of size, shrinking included, so owners size a
// vector once or rarely. Every slot of the storage holds a live element
// (default-made for class types, zero for plain ones). Indexing at or beyond
// the size stops the system: it means the caller lost track of its own bounds,
// never that outside input was bad. No lock; the owner serialises access.
#include <new>
#include <type_traits>
#include <utility>

#include "Platform/Ntddk.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SourceFileNumbers.h"

// The bounds stop names the source file that indexed the vector. A source file
// that has a number defines SOURCE_FILE_NUMBER before its first include, as its
// name in StandardLibrary/SourceFileNumbers.h.
#ifdef SOURCE_FILE_NUMBER
#define KSTD_VECTOR_CALLER_FILE_NUMBER (SOURCE_FILE_NUMBER)
#else
#define KSTD_VECTOR_CALLER_FILE_NUMBER 0
#endif

namespace kstd {

constexpr ULONG sc_vectorPoolTag = MakePoolTag("kvec");
constexpr ULONG sc_boundsCheckBugCheckCode = 0x4C;
// Line of the bounds check that the stop reports.
constexpr ULONG sc_boundsCheckLine = 569;

// Stops the system with code 0x4C: ((file << 16) | line, index, size, reserved),
// index and size cut to their low 32 bits.
[[noreturn]] void BoundsCheckFailure(ULONG fileNumber, ULONG line, ULONG64 index, ULONG64 size,
                                     ULONG_PTR reserved);

template <typename T>
class Vector;

template <typename T>
_Must_inspect_result_ NTSTATUS ResizeVector(Vector<T>& vector, SIZE_T count);

template <typename T>
class Vector {
public:
    Vector() = default;

    // Size `count`; empty when the storage cannot be had.
    explicit Vector(SIZE_T count) { (void)ResizeVector(*this, count); }

    // The records in order; empty when the storage cannot be had.
    Vector(std::initializer_list<T> records)
    {
        if (ResizeVector(*this, records.size()) != STATUS_SUCCESS) {
            return;
        }
        SIZE_T index = 0;
        for (const T& record : records) {
            m_data[index++] = record;
        }
    }

    Vector(const Vector& other) { CopyFrom(other); }

    Vector(Vector&& other) noexcept : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
    {
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
    }

    virtual ~Vector() { FreeStorage(); }

    // On an allocation failure the target is left empty; callers compare sizes.
    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            FreeStorage();
            CopyFrom(other);
        }
        return *this;
    }

    // The storage the target held before is freed, not lost.
    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other) {
            FreeStorage();
            m_data = other.m_data;
            m_size = other.m_size;
            m_capacity = other.m_capacity;
            other.m_data = nullptr;
            other.m_size = 0;
            other.m_capacity = 0;
        }
        return *this;
    }

    void Swap(Vector& other) noexcept
    {
        Vector held(kstd::move(other));
        other = kstd::move(*this);
        *this = kstd::move(held);
    }

    FORCEINLINE T& operator[](SIZE_T index)
    {
        if (index >= m_size) {
            BoundsCheckFailure(KSTD_VECTOR_CALLER_FILE_NUMBER, sc_boundsCheckLine, index, m_size, 0);
        }
        return m_data[index];
    }

    FORCEINLINE const T& operator[](SIZE_T index) const
    {
        if (index >= m_size) {
            BoundsCheckFailure(KSTD_VECTOR_CALLER_FILE_NUMBER, sc_boundsCheckLine, index, m_size, 0);
        }
        return m_data[index];
    }

    SIZE_T GetSize() const { return m_size; }
    SIZE_T GetCapacity() const { return m_capacity; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }

private:
    friend NTSTATUS ResizeVector<T>(Vector<T>& vector, SIZE_T count);

    // Storage of `capacity` live elements, or null. A byte count that does not
    // fit asks the pool for the largest size, which it refuses.
    static T* AllocateStorage(SIZE_T capacity)
    {
        SIZE_T bytes = capacity > SIZE_T(-1) / sizeof(T) ? SIZE_T(-1) : capacity * sizeof(T);
        void* memory = ExAllocatePool2(POOL_FLAG_NON_PAGED, bytes, sc_vectorPoolTag);
        if (memory == nullptr) {
            return nullptr;
        }
        T* data = static_cast<T*>(memory);
        if constexpr (std::is_class_v<T> || std::is_union_v<T>) {
            for (SIZE_T index = 0; index < capacity; ++index) {
                new (&data[index]) T();
            }
        }
        return data;
    }

    static void DestroyStorage(T* data, SIZE_T capacity)
    {
        if (data == nullptr) {
            return;
        }
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (SIZE_T index = 0; index < capacity; ++index) {
                data[index].~T();
            }
        }
        ExFreePoolWithTag(data, sc_vectorPoolTag);
    }

    void FreeStorage()
    {
        T* data = m_data;
        SIZE_T capacity = m_capacity;
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
        DestroyStorage(data, capacity);
    }

    // The source's capacity, not only its size, so that a copy resizes as the
    // original would. Expects an empty target.
    void CopyFrom(const Vector& other)
    {
        if (other.m_data == nullptr) {
            return;
        }
        T* data = AllocateStorage(other.m_capacity);
        if (data == nullptr) {
            return;
        }
        for (SIZE_T index = 0; index < other.m_size; ++index) {
            data[index] = other.m_data[index];
        }
        m_data = data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
    }

    T* m_data = nullptr;
    SIZE_T m_size = 0;
    SIZE_T m_capacity = 0;
};

// Sets the size to `count` with storage for exactly 2 x count elements. The
// elements that stay are moved over in ascending order; new ones are
// default-made (zero for plain types). On STATUS_NO_MEMORY nothing changed.
template <typename T>
_Must_inspect_result_ NTSTATUS ResizeVector(Vector<T>& vector, SIZE_T count)
{
    if (vector.m_size == count) {
        return STATUS_SUCCESS;
    }
    if (count == 0) {
        vector.FreeStorage();
        return STATUS_SUCCESS;
    }
    SIZE_T capacity = count > SIZE_T(-1) / 2 ? SIZE_T(-1) : 2 * count;
    T* data = Vector<T>::AllocateStorage(capacity);
    if (data == nullptr) {
        return STATUS_NO_MEMORY;
    }
    SIZE_T kept = vector.m_size < count ? vector.m_size : count;
    for (SIZE_T index = 0; index < kept; ++index) {
        data[index] = kstd::move(vector.m_data[index]);
    }
    vector.FreeStorage();
    vector.m_data = data;
    vector.m_size = count;
    vector.m_capacity = capacity;
    return STATUS_SUCCESS;
}

}  // namespace kstd
