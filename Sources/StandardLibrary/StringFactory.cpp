#include "StandardLibrary/StringFactory.h"

#include <new>

#include "Platform/Ntddk.h"
#include "StandardLibrary/LibraryTraceLog.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/TraceAreas.h"

namespace kstd {

namespace {

constexpr ULONG sc_stringFactoryPoolTag = MakePoolTag("strf");
constexpr ULONG sc_defaultStringBlockTag = MakePoolTag("00cb");
constexpr ULONG sc_madeStringBlockTag = MakePoolTag("00cc");

}  // namespace

StringFactory* StringFactory::m_instance = nullptr;

StringFactory::~StringFactory() = default;

NTSTATUS StringFactory::Create()
{
    if (m_instance != nullptr) {
        // Replacing it would lose the factory and the default string names still share.
        WPP_TRACE(GetLibraryTraceLog(), TRACE_LEVEL_ERROR, TraceFlagCommon, u"%s is already made", u"m_instance");
        return STATUS_INVALID_DEVICE_STATE;
    }
    void* memory = ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(StringFactory), sc_stringFactoryPoolTag);
    if (memory == nullptr) {
        m_instance = nullptr;
        WPP_TRACE(GetLibraryTraceLog(), TRACE_LEVEL_ERROR, TraceFlagCommon, u"%s is null", u"m_instance");
        return STATUS_NO_MEMORY;
    }
    m_instance = new (memory) StringFactory();

    NTSTATUS status = Initialize();
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(GetLibraryTraceLog(), TRACE_LEVEL_ERROR, TraceFlagCommon, u"%s failed with %X",
                  u"m_instance->Initialize()", status);
        // The factory stays; its owner destroys it.
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS StringFactory::Initialize()
{
    if (m_instance == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    m_instance->m_defaultString = MakeShared<WString>(sc_defaultStringBlockTag, u"Failed to allocate string");
    if (!m_instance->m_defaultString) {
        WPP_TRACE(GetLibraryTraceLog(), TRACE_LEVEL_ERROR, TraceFlagCommon, u"%s is null", u"m_defaultString");
        return STATUS_NO_MEMORY;
    }
    if (m_instance->m_defaultString->GetLength() == 0) {
        // Made, but its buffer could not be had.
        return STATUS_NO_MEMORY;
    }
    return STATUS_SUCCESS;
}

SharedPointer<WString> StringFactory::MakeString(const WString& text)
{
    SharedPointer<WString> made = MakeShared<WString>(sc_madeStringBlockTag, text);
    if (made && made->GetLength() > 0) {
        return made;
    }
    // Without a factory (before Create or after Destroy) there is no default
    // to fall back on: the caller gets what could be made, possibly nothing.
    if (m_instance == nullptr) {
        return made;
    }
    return m_instance->m_defaultString;
}

void StringFactory::Destroy()
{
    if (m_instance == nullptr) {
        return;
    }
    StringFactory* factory = m_instance;
    m_instance = nullptr;
    factory->~StringFactory();
    ExFreePoolWithTag(factory, sc_stringFactoryPoolTag);
}

}  // namespace kstd
