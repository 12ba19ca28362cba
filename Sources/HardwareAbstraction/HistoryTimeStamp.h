#pragma once
// The time-stamp line of the receive-scaling history entries: "Time stamp: ",
// the local wall-clock time with ":" between its fields, and "\n". A piece
// that finds no memory is left out.
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

inline kstd::WString MakeHistoryTimeStamp()
{
    kstd::WString text(u"Time stamp: ");
    kstd::WString time = kstd::LocalTimeToWString(kstd::WString(u":"));
    if (time.GetLength() != 0) {
        (void)text.Append(time.GetBuffer(), time.GetLength());
    }
    (void)text.Append(u"\n", 1);
    return text;
}

}  // namespace hardware_abstraction
