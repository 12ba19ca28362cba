#pragma once
// A doubly linked list that is its own sentinel node, with nodes from
// non-paged pool ("lts_").
//
// A non-empty list is circular through the list object itself, which is then
// its end position. An empty list has null links, and its end position is null
// as well: every operation looks at the count first. Nodes hold copies of the
// values inserted; a node that cannot be allocated is left out, with the rest
// of the list intact. No lock; the owner serialises access.
#include <new>

#include "Platform/Ntddk.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace kstd {

constexpr ULONG sc_listNodePoolTag = MakePoolTag("lts_");

template <typename T>
class List;

template <typename T>
class ListNode {
public:
    ListNode* GetNext() const { return m_next; }
    ListNode* GetPrevious() const { return m_previous; }
    T& GetValue() { return m_value; }
    const T& GetValue() const { return m_value; }

    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;

private:
    friend class List<T>;

    ListNode() = default;
    explicit ListNode(const T& value) : m_value(value) {}
    ~ListNode() = default;

    ListNode* m_previous = nullptr;
    ListNode* m_next = nullptr;
    T m_value{};
};

template <typename T>
class List : private ListNode<T> {
public:
    using Node = ListNode<T>;

    class Iterator {
    public:
        explicit Iterator(Node* node) : m_node(node) {}
        T& operator*() const { return m_node->GetValue(); }
        T* operator->() const { return &m_node->GetValue(); }
        Iterator& operator++()
        {
            m_node = m_node->GetNext();
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_node == other.m_node; }
        bool operator!=(const Iterator& other) const { return m_node != other.m_node; }
        Node* GetNode() const { return m_node; }

    private:
        Node* m_node;
    };

    List() = default;

    // Appends a copy of each value in order; a value whose node cannot be had is left out.
    List(const List& other) : Node()
    {
        for (Node* node = other.GetFirst(); node != other.GetEnd(); node = node->m_next) {
            Insert(GetEnd(), node->m_value);
        }
    }

    // Takes the source's nodes over and leaves it empty. Nothing is allocated,
    // so a list handed on by move (a path of UIDs, for one) never loses a
    // value the way a copy without memory does.
    List(List&& other) noexcept : Node()
    {
        if (other.m_count == 0) {
            return;
        }
        this->m_next = other.m_next;
        this->m_previous = other.m_previous;
        m_count = other.m_count;
        this->m_next->m_previous = Sentinel();
        this->m_previous->m_next = Sentinel();
        other.m_next = nullptr;
        other.m_previous = nullptr;
        other.m_count = 0;
    }

    List& operator=(const List&) = delete;

    ~List()
    {
        while (m_count != 0) {
            Erase(this->m_next);
        }
    }

    SIZE_T GetCount() const { return m_count; }
    Node* GetFirst() const { return this->m_next; }
    Node* GetLast() const { return this->m_previous; }
    // The list itself while it has nodes, null (equal to the first link) when empty.
    Node* GetEnd() const { return m_count != 0 ? Sentinel() : nullptr; }

    Iterator begin() const { return Iterator(GetFirst()); }
    Iterator end() const { return Iterator(GetEnd()); }

    // Inserts a copy of `value` before `position`. Into an empty list the node
    // becomes first and last whatever the position. A null position (an end
    // position taken while the list was empty) appends. A node that cannot be
    // had leaves the value out and the list as it was.
    void Insert(Node* position, const T& value) { (void)TryInsert(position, value); }

    // Insert, saying whether the value went in: false when its node could not
    // be had.
    _Must_inspect_result_ bool TryInsert(Node* position, const T& value)
    {
        void* memory = ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(Node), sc_listNodePoolTag);
        if (memory == nullptr) {
            return false;
        }
        Node* node = new (memory) Node(value);
        Node* sentinel = Sentinel();
        if (m_count == 0) {
            node->m_previous = sentinel;
            node->m_next = sentinel;
            this->m_previous = node;
            this->m_next = node;
        } else {
            if (position == nullptr) {
                position = sentinel;
            }
            node->m_next = position;
            node->m_previous = position->m_previous;
            position->m_previous->m_next = node;
            position->m_previous = node;
        }
        ++m_count;
        return true;
    }

    // Removes one node of this list and destroys its value.
    void Erase(Node* node)
    {
        if (m_count == 0 || node == nullptr || node == Sentinel()) {
            return;
        }
        if (m_count == 1) {
            this->m_previous = nullptr;
            this->m_next = nullptr;
        } else {
            node->m_previous->m_next = node->m_next;
            node->m_next->m_previous = node->m_previous;
        }
        --m_count;
        node->~Node();
        ExFreePoolWithTag(node, sc_listNodePoolTag);
    }

    // Erases every node whose value names the same object as `pointer`, then
    // drops the argument. For lists of shared pointers.
    void Remove(T pointer)
    {
        Node* node = GetFirst();
        while (m_count != 0 && node != Sentinel()) {
            Node* next = node->m_next;
            if (node->m_value.Get() == pointer.Get()) {
                Erase(node);
            }
            node = next;
        }
    }

private:
    Node* Sentinel() const { return const_cast<Node*>(static_cast<const Node*>(this)); }

    SIZE_T m_count = 0;
};

}  // namespace kstd
