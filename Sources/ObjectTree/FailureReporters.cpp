#include "ObjectTree/FailureReporters.h"

#include "ObjectTree/LogLevel.h"
#include "ObjectTree/NamedObject.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/WString.h"

namespace failure_reporting {
namespace {

constexpr WCHAR sc_failedWithStatus[] = u" Failed with status 0x";
constexpr WCHAR sc_isNull[] = u" is null";

// Adds a part of the entry text. While the text has no buffer yet (nothing
// before found memory) the part starts it; a part that finds no memory is
// left out and the next one is still tried.
void AddPart(kstd::WString& text, const WCHAR* part, SIZE_T length)
{
    if (part == nullptr || length == 0) {
        return;
    }
    if (text.GetBuffer() == nullptr) {
        (void)text.Assign(part, length);
    } else {
        (void)text.Append(part, length);
    }
}

}  // namespace

void ReportFailedCallText(NamedObject* component, const WCHAR* text, SIZE_T length, ULONG line, ULONG fileNumber,
                          NTSTATUS status)
{
    // The device is gone: every call from here on fails the same way, and the
    // log would fill with nothing but that.
    if (status == STATUS_DEVICE_REMOVED || component == nullptr) {
        return;
    }
    kstd::WString entry;
    AddPart(entry, text, length);
    AddPart(entry, sc_failedWithStatus, sizeof(sc_failedWithStatus) / sizeof(WCHAR) - 1);
    {
        kstd::WString digits = kstd::ToWString(kstd::NumberFormat<ULONG>{static_cast<ULONG>(status), 16, 10});
        AddPart(entry, digits.GetBuffer(), digits.GetLength());
    }
    component->Log(LogLevelError, kstd::move(entry), 0, fileNumber, line, status);
}

void ReportNullPointerText(NamedObject* component, const WCHAR* text, SIZE_T length, ULONG line, ULONG fileNumber)
{
    if (component == nullptr) {
        return;
    }
    kstd::WString entry;
    AddPart(entry, text, length);
    AddPart(entry, sc_isNull, sizeof(sc_isNull) / sizeof(WCHAR) - 1);
    component->Log(LogLevelError, kstd::move(entry), 0, fileNumber, line, STATUS_UNSUCCESSFUL);
}

}  // namespace failure_reporting
