#pragma once
// Splits the bus driver's location text of a PCI function ("PCI bus 3,
// device 0, function 0") into its bus, device and function number texts.
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

// STATUS_SUCCESS with the three texts, in order, when the location yields
// exactly three of them. STATUS_UNSUCCESSFUL for an empty or malformed
// location or any other number of texts, STATUS_NO_MEMORY when a text cannot
// be copied; the out texts are then unchanged.
_Must_inspect_result_ NTSTATUS ParsePciLocation(const kstd::WString& location, kstd::WString& bus,
                                                kstd::WString& device, kstd::WString& function);

}  // namespace os_resources
