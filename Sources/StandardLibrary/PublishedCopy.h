#pragma once
// A copy of a record that its owner (the data path) publishes now and then,
// and that other threads (a dump) read without a lock and without tearing:
// the owner never waits and takes no lock; a reader that meets a publication
// under way tries again, a bounded number of times. Each word is one untorn
// access, so reader and owner never race on the record.
#include <type_traits>

#include "Platform/Ntddk.h"

namespace kstd {

template <typename Record>
class PublishedCopy {
    static_assert(std::is_trivially_copyable<Record>::value, "a published record is copied word by word");

public:
    PublishedCopy() = default;
    PublishedCopy(const PublishedCopy&) = delete;
    PublishedCopy& operator=(const PublishedCopy&) = delete;

    // The owner only: one publication at a time.
    void Publish(const Record& record)
    {
        ULONG words[sc_words] = {};
        RtlCopyMemory(words, &record, sizeof(Record));
        (void)InterlockedIncrement(&m_sequence);  // odd: under way
        for (SIZE_T i = 0; i < sc_words; ++i) {
            WriteULongNoFence(&m_words[i], words[i]);
        }
        (void)InterlockedIncrement(&m_sequence);  // even: whole
    }

    // False (and `record` untouched) when every try met a publication under way.
    bool Read(Record& record) const
    {
        for (int attempt = 0; attempt < sc_attempts; ++attempt) {
            const LONG before = InterlockedCompareExchange(&m_sequence, 0, 0);
            if ((before & 1) != 0) {
                YieldProcessor();
                continue;
            }
            ULONG words[sc_words];
            for (SIZE_T i = 0; i < sc_words; ++i) {
                words[i] = ReadULongNoFence(&m_words[i]);
            }
            if (InterlockedCompareExchange(&m_sequence, 0, 0) == before) {
                RtlCopyMemory(&record, words, sizeof(Record));
                return true;
            }
        }
        return false;
    }

private:
    static constexpr SIZE_T sc_words = (sizeof(Record) + sizeof(ULONG) - 1) / sizeof(ULONG);
    static constexpr int sc_attempts = 64;

    mutable volatile LONG m_sequence = 0;
    volatile ULONG m_words[sc_words] = {};
};

}  // namespace kstd
