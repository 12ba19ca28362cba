#define SOURCE_FILE_NUMBER SourceFileParsePciLocation

#include "OsAbstractions/ParsePciLocation.h"

#include "StandardLibrary/Move.h"

namespace os_resources {

namespace {

constexpr ULONG sc_locationTexts = 3;

// Index of the first `character` at or after `from`, or sc_stringNotFound.
ULONG64 FindFrom(const kstd::WString& text, ULONG64 from, WCHAR character)
{
    for (ULONG64 index = from; index < text.GetLength(); ++index) {
        if (text[index] == character) {
            return index;
        }
    }
    return kstd::sc_stringNotFound;
}

}  // namespace

NTSTATUS ParsePciLocation(const kstd::WString& location, kstd::WString& bus, kstd::WString& device,
                          kstd::WString& function)
{
    const ULONG64 end = location.GetLength();
    if (end == 0) {
        return STATUS_UNSUCCESSFUL;
    }

    // Each round drops the word in front of a number ("PCI bus", "device",
    // "function"), takes the text after the next blank up to the next comma
    // (or the end) and moves past that comma.
    kstd::WString texts[sc_locationTexts];
    ULONG count = 0;
    ULONG64 rest = 0;
    while (rest < end) {
        const ULONG64 wordEnd = FindFrom(location, rest, u' ');
        if (wordEnd != kstd::sc_stringNotFound) {
            rest = wordEnd + 1;
        }
        const ULONG64 blank = FindFrom(location, rest, u' ');
        const ULONG64 start = blank == kstd::sc_stringNotFound ? rest : blank + 1;
        const ULONG64 comma = FindFrom(location, rest, u',');
        const ULONG64 textEnd = comma == kstd::sc_stringNotFound ? end : comma;
        // A comma before the blank that should precede the number: not a
        // location text, and no text can lie between the two.
        if (textEnd < start) {
            return STATUS_UNSUCCESSFUL;
        }
        if (count == sc_locationTexts) {
            return STATUS_UNSUCCESSFUL;
        }
        const ULONG64 length = textEnd - start;
        kstd::WString text = location.Substring(start, length);
        if (text.GetLength() != length) {
            return STATUS_NO_MEMORY;
        }
        texts[count++] = kstd::move(text);
        if (comma == kstd::sc_stringNotFound) {
            break;
        }
        rest = comma + 1;
    }
    if (count != sc_locationTexts) {
        return STATUS_UNSUCCESSFUL;
    }
    bus = kstd::move(texts[0]);
    device = kstd::move(texts[1]);
    function = kstd::move(texts[2]);
    return STATUS_SUCCESS;
}

}  // namespace os_resources
