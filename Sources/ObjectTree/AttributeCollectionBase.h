#pragma once
// What the configuration store's typed collections share: the name, the lock
// every operation on the collection holds, the access rule and the pieces of
// the dump lines. The entries themselves live in AttributeCollection<TValue>.
#include "ObjectTree/AccessMode.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/Printable.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class AttributeCollectionBase : public Printable {
public:
    ~AttributeCollectionBase() override = default;

    const kstd::WString& GetName() const { return m_name; }

    // The lock that guards the entries; null when the factory could not make
    // one, and then the collection refuses every operation.
    Lock* GetLock() const LOCK_RETURNED(m_lock) { return m_lock.Get(); }

    // Whether a change of an attribute stored with `mode` and `owner` may be
    // made by `caller`: STATUS_SUCCESS, STATUS_ACCESS_DENIED, or
    // STATUS_INVALID_PARAMETER for a stored mode that is none of the three.
    static NTSTATUS CheckChange(AccessMode mode, ULONG64 owner, ULONG64 caller);

    // Exact comparison: same length, same UTF-16 code units.
    static bool NameMatches(const kstd::WString& stored, const kstd::WString& key);
    static bool NameMatches(const kstd::WString& stored, const WCHAR* key, ULONG64 keyLength);

protected:
    AttributeCollectionBase(const kstd::WString& typeLabel, const kstd::SharedPointer<LockFactory>& lockFactory);

    // The collection's name line.
    void WriteTitle(DumpWriter& writer) const;
    // "[", the name, blanks up to `width`, the mode text; the value follows.
    static void WriteLineStart(DumpWriter& writer, const kstd::WString& name, ULONG64 width, AccessMode mode);
    static void WriteLineEnd(DumpWriter& writer);

private:
    kstd::ClassSignature<0x01> m_classSignature;
    kstd::WString m_name;
    kstd::SharedPointer<Lock> m_lock;
};
