#pragma once
// Lookup of a text in a list of strings: the first node from `first` up to
// `end` whose string has the same length and the same characters as `text`
// (no case folding), or `end` when there is none.
#include "StandardLibrary/List.h"
#include "StandardLibrary/WString.h"

namespace kstd {

ListNode<WString>* FindWString(ListNode<WString>* first, ListNode<WString>* end, const WString& text);

}  // namespace kstd
