/*
 * Walks nodes from first through GetNext and returns the first whose string equals text, or end if
 * none does.
 */
#include "StandardLibrary/FindWString.h"

namespace kstd {

ListNode<WString>* FindWString(ListNode<WString>* first, ListNode<WString>* end, const WString& text)
{
    for (ListNode<WString>* node = first; node != end && node != nullptr; node = node->GetNext()) {
        if (node->GetValue() == text) {
            return node;
        }
    }
    // A list that ends in null before reaching end still returns end.
    return end;
}

}  // namespace kstd
