#pragma once
// The one maker of shared, immutable strings: object names and descriptions.
//
// A singleton made while the driver starts (Create) and deleted when it unloads
// (Destroy); MakeString runs in between, on any thread. Whenever a copy cannot
// be made it hands out its own default text instead, so a name is never
// missing. Strings it handed out outlive the factory: each reference keeps its
// string alive. Create and Initialize trace what they could not make to the
// library's trace log (LibraryTraceLog.h), in the common-services area.
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace kstd {

class StringFactory {
public:
    virtual ~StringFactory();

    StringFactory(const StringFactory&) = delete;
    StringFactory& operator=(const StringFactory&) = delete;

    // STATUS_INVALID_DEVICE_STATE (traced) while a factory exists: it stays as it is.
    _Must_inspect_result_ static NTSTATUS Create();
    // (Re)makes the default string of the factory that Create made.
    _Must_inspect_result_ static NTSTATUS Initialize();
    // A new shared copy of text, or the default string when text is empty or
    // the copy cannot be made.
    static SharedPointer<WString> MakeString(const WString& text);
    static void Destroy();

private:
    StringFactory() = default;

    kstd::ClassSignature<0xBD> m_classSignature;
    SharedPointer<WString> m_defaultString;

    static StringFactory* m_instance;
};

}  // namespace kstd
