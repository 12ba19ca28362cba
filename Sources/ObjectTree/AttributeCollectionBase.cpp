/*
 * Holds what every typed collection of the store shares: the dump name, the lock, the access check
 * run before any change, exact name comparison, and the pieces each dump line is built from. Those
 * pieces are the title, the bracketed padded name with its mode, and the line end.
 */
#include "ObjectTree/AttributeCollectionBase.h"

#include "ObjectTree/DumpText.h"

AttributeCollectionBase::AttributeCollectionBase(const kstd::WString& typeLabel,
                                                 const kstd::SharedPointer<LockFactory>& lockFactory)
    : m_name(typeLabel + u" Attributes")
{
    // Without a factory no lock is made, so GetLock returns null.
    if (lockFactory) {
        lockFactory->Create(m_lock);
    }
}

NTSTATUS AttributeCollectionBase::CheckChange(AccessMode mode, ULONG64 owner, ULONG64 caller)
{
    switch (mode) {
    case AccessMode::RO:
        return STATUS_ACCESS_DENIED;
    case AccessMode::PW:
        return owner == caller ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
    case AccessMode::WR:
        return STATUS_SUCCESS;
    }
    // Reached only for a stored value that matches none of the three enumerators.
    return STATUS_INVALID_PARAMETER;
}

bool AttributeCollectionBase::NameMatches(const kstd::WString& stored, const kstd::WString& key)
{
    return NameMatches(stored, key.GetBuffer(), key.GetLength());
}

bool AttributeCollectionBase::NameMatches(const kstd::WString& stored, const WCHAR* key, ULONG64 keyLength)
{
    // Lengths are compared first, so the loop reads at most keyLength units from each buffer.
    if (stored.GetLength() != keyLength) {
        return false;
    }
    const WCHAR* left = stored.GetBuffer();
    const WCHAR* right = key;
    for (ULONG64 index = 0; index < keyLength; ++index) {
        if (left[index] != right[index]) {
            return false;
        }
    }
    return true;
}

void AttributeCollectionBase::WriteTitle(DumpWriter& writer) const
{
    WriteDumpText(writer, m_name);
    WriteDumpText(writer, u"\n");
}

void AttributeCollectionBase::WriteLineStart(DumpWriter& writer, const kstd::WString& name, ULONG64 width,
                                             AccessMode mode)
{
    static constexpr WCHAR sc_blanks[] = u"                                ";
    constexpr ULONG64 blanksPerWrite = sizeof(sc_blanks) / sizeof(WCHAR) - 1;

    WriteDumpText(writer, u"[");
    WriteDumpText(writer, name);
    // Pads in chunks no longer than the blank literal. For example, width 12 and a name of length
    // 5 give 7 blanks, while a name as long as the width gets none.
    for (ULONG64 pad = width > name.GetLength() ? width - name.GetLength() : 0; pad != 0;) {
        ULONG64 count = pad < blanksPerWrite ? pad : blanksPerWrite;
        writer.Write(sc_blanks, count * sizeof(WCHAR));
        pad -= count;
    }
    // A mode outside the three writes neither mode text nor the closing bracket.
    switch (mode) {
    case AccessMode::RO:
        WriteDumpText(writer, u" (RO)] ");
        break;
    case AccessMode::PW:
        WriteDumpText(writer, u" (PW)] ");
        break;
    case AccessMode::WR:
        WriteDumpText(writer, u" (WR)] ");
        break;
    }
}

void AttributeCollectionBase::WriteLineEnd(DumpWriter& writer) { WriteDumpText(writer, u"\n"); }
