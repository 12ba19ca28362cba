#pragma once
// The configuration store of one object tree: eight typed collections of
// named values. The registry readers fill it while the device is set up;
// components read their settings from it by exact name afterwards, at
// passive level. Every NamedObject of the tree holds the same store.
//
// Each collection has its own lock and every operation holds the lock of the
// collection it addresses, never two at once. The store takes no lock of its
// own. Pointers handed out by GetStringAttribute and GetBlobAttribute are
// borrowed: they stay valid as long as the store, and what they point to
// changes when the attribute is changed later.
#include "ObjectTree/AccessMode.h"
#include "ObjectTree/AttributeCollection.h"
#include "ObjectTree/BlobAttributeValue.h"
#include "ObjectTree/BoolAttributeValue.h"
#include "ObjectTree/ClassAttributeValue.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/Printable.h"
#include "ObjectTree/UInt32AttributeValue.h"
#include "ObjectTree/UnsignedAttributeValue.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class AttributesStore final : public Printable {
public:
    // Each collection asks the factory for its own lock. Cannot fail: a
    // collection whose lock could not be made refuses every change and reads
    // as empty; one whose list node could not be had is left out of the dump.
    explicit AttributesStore(kstd::SharedPointer<LockFactory> lockFactory);
    ~AttributesStore() override;

    AttributesStore(const AttributesStore&) = delete;
    AttributesStore& operator=(const AttributesStore&) = delete;

    // Whether every collection got its lock. A store without one would refuse
    // or lose settings, so its creator treats it as a store that could not be made.
    bool HasEveryLock() const;

    // Absent names read as false, 0 or null.
    bool GetBoolAttribute(const kstd::WString& name) const;
    ULONG GetUInt32Attribute(const kstd::WString& name) const;
    // The same by a name written in the code, read where it lies: a setting
    // read while memory is short must not read as absent for want of a copy
    // of its name.
    template <SIZE_T N>
    bool GetBoolAttribute(const WCHAR (&name)[N]) const
    {
        return BoolAttributeNamed(name, N - 1);
    }
    template <SIZE_T N>
    ULONG GetUInt32Attribute(const WCHAR (&name)[N]) const
    {
        return UInt32AttributeNamed(name, N - 1);
    }
    const kstd::WString* GetStringAttribute(const kstd::WString& name) const;
    const UCHAR* GetBlobAttribute(const kstd::WString& name) const;

    // Change an existing attribute under its access rule; STATUS_NOT_FOUND
    // when there is none of that name.
    _Must_inspect_result_ NTSTATUS SetBoolAttribute(const kstd::WString& name, bool value, ULONG64 owner);
    _Must_inspect_result_ NTSTATUS SetUInt32Attribute(const kstd::WString& name, ULONG value, ULONG64 owner);

    // Add the attribute when the name is new, otherwise change it under the
    // stored access rule (the mode given here is then ignored).
    _Must_inspect_result_ NTSTATUS AddOrUpdateBoolAttribute(const kstd::WString& name, bool value, AccessMode mode,
                                                            ULONG64 owner);
    _Must_inspect_result_ NTSTATUS AddOrUpdateUInt32Attribute(const kstd::WString& name, ULONG value,
                                                              AccessMode mode, ULONG64 owner);
    _Must_inspect_result_ NTSTATUS AddOrUpdateStringAttribute(const kstd::WString& name,
                                                              const kstd::WString& value, AccessMode mode,
                                                              ULONG64 owner);

    // Adds a copy of `length` bytes under a new name; STATUS_TOKEN_ALREADY_IN_USE
    // for a name that exists, whatever its mode.
    _Must_inspect_result_ NTSTATUS AddBlobAttribute(const kstd::WString& name, const UCHAR* bytes, ULONG64 length,
                                                    AccessMode mode, ULONG64 owner);

    // "Attributes Store" and each collection between frame lines.
    void Print(DumpWriter& writer, ULONG format) override;

private:
    bool BoolAttributeNamed(const WCHAR* name, ULONG64 length) const;
    ULONG UInt32AttributeNamed(const WCHAR* name, ULONG64 length) const;
    template <typename TValue>
    static NTSTATUS AddOrUpdate(AttributeCollection<TValue>& collection, const kstd::WString& name, TValue&& value,
                                AccessMode mode, ULONG64 owner);
    template <typename TValue>
    static NTSTATUS Update(AttributeCollection<TValue>& collection, const kstd::WString& name, TValue&& value,
                           ULONG64 owner);
    void AddToDump(AttributeCollectionBase& collection);

    kstd::ClassSignature<0x02> m_classSignature;
    AttributeCollection<BoolAttributeValue> m_boolAttributes;
    AttributeCollection<UnsignedAttributeValue<UCHAR>> m_uint8Attributes;
    AttributeCollection<UnsignedAttributeValue<USHORT>> m_uint16Attributes;
    AttributeCollection<UInt32AttributeValue> m_uint32Attributes;
    AttributeCollection<UnsignedAttributeValue<ULONG64>> m_uint64Attributes;
    AttributeCollection<kstd::WString> m_stringAttributes;
    AttributeCollection<BlobAttributeValue> m_blobAttributes;
    AttributeCollection<ClassAttributeValue> m_classAttributes;
    // Non-owning; destroyed before the collections (declared after them).
    kstd::List<AttributeCollectionBase*> m_collections;
};
