#include "OsAbstractions/FileAccessor.h"

namespace os_services {
namespace {

constexpr WCHAR sc_dosDevices[] = u"\\DosDevices\\";

kstd::WString NodeName(const kstd::WString& fileName, const kstd::WString& extension)
{
    return fileName + u"." + extension;
}

bool IsSeparator(WCHAR character) { return character == u'\\' || character == u'/'; }

bool HoldsNul(const kstd::WString& text)
{
    for (ULONG64 i = 0; i < text.GetLength(); ++i) {
        if (text[i] == 0) {
            return true;
        }
    }
    return false;
}

// One component of a path: no separator, no drive colon, no NUL.
bool IsPlainComponent(const kstd::WString& text)
{
    for (ULONG64 i = 0; i < text.GetLength(); ++i) {
        WCHAR character = text[i];
        if (character == 0 || character == u':' || IsSeparator(character)) {
            return false;
        }
    }
    return true;
}

bool IsDotOrDotDot(const WCHAR* text, ULONG64 length)
{
    return (length == 1 && text[0] == u'.') || (length == 2 && text[0] == u'.' && text[1] == u'.');
}

bool HoldsParentStep(const kstd::WString& folder)
{
    ULONG64 start = 0;
    for (ULONG64 i = 0; i <= folder.GetLength(); ++i) {
        if (i == folder.GetLength() || IsSeparator(folder[i])) {
            if (i - start == 2 && folder[start] == u'.' && folder[start + 1] == u'.') {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

}  // namespace

FileAccessor::FileAccessor(ObjectTreeNode* parent, const kstd::WString& folder, const kstd::WString& fileName,
                           const kstd::WString& extension)
    : ObjectTreeNode(NodeName(fileName, extension), parent, false, 1000),
      m_directory(sc_dosDevices + folder),
      m_fileName(fileName),
      m_extension(extension),
      m_path(m_directory + u"\\" + fileName + u"." + extension)
{
}

FileAccessor::~FileAccessor() = default;

NTSTATUS FileAccessor::CheckPathParts(const kstd::WString& folder, const kstd::WString& fileName,
                                      const kstd::WString& extension)
{
    if (!IsPlainComponent(fileName) || !IsPlainComponent(extension) || HoldsNul(folder) ||
        IsDotOrDotDot(fileName.GetBuffer(), fileName.GetLength()) || HoldsParentStep(folder)) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    return STATUS_SUCCESS;
}

}  // namespace os_services
