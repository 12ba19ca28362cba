#pragma once
// For the platform's own areas: a list that holds its first N entries in
// place (on the stack, for a local) and only a longer one on the heap. The
// executive copies its stages, and the interrupt rounds the connected
// interrupts and each line's sources, before they call out, since what they
// call may change those lists; they are one to a few entries, and a heap
// copy for every round of every clock step cost more than the rounds' own
// work under AddressSanitizer.
#include <array>
#include <cstddef>
#include <vector>

namespace platform {

template <typename T, size_t N>
class ShortList {
public:
    ShortList() = default;
    ShortList(const ShortList&) = delete;
    ShortList& operator=(const ShortList&) = delete;

    void Add(const T& value)
    {
        if (m_count < N) {
            m_inPlace[m_count++] = value;
            return;
        }
        if (m_count == N) {
            m_beyond.assign(m_inPlace.begin(), m_inPlace.end());
        }
        m_beyond.push_back(value);
        ++m_count;
    }

    size_t size() const { return m_count; }
    const T* begin() const { return m_count <= N ? m_inPlace.data() : m_beyond.data(); }
    const T* end() const { return begin() + m_count; }

private:
    std::array<T, N> m_inPlace{};
    // All the entries, once there are more than N.
    std::vector<T> m_beyond;
    size_t m_count = 0;
};

}  // namespace platform
