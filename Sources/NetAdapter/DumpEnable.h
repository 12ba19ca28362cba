#pragma once
// One line of an offload dump: the name, then whether it is on.
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"

namespace net_adapter {

template <size_t N>
void DumpEnable(DumpWriter& writer, const WCHAR (&name)[N], bool enabled)
{
    WriteDumpText(writer, name);
    if (enabled) {
        WriteDumpText(writer, u": Enabled\n");
    } else {
        WriteDumpText(writer, u": Disabled\n");
    }
}

}  // namespace net_adapter
