#pragma once
// One typed collection of the configuration store: the attributes of one
// value type in the order they were added. Attributes are only ever added and
// changed in place, never removed while the store lives, so a value handed
// out by pointer stays where it is.
//
// Every operation runs under the collection's own lock; Find and Append
// expect the caller to hold it. The dump asks each value for its text.
#include "ObjectTree/AttributeCollectionBase.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/TypedAttribute.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"

template <typename TValue>
class AttributeCollection final : public AttributeCollectionBase {
public:
    using Attribute = TypedAttribute<TValue>;

    // `attributeTag` is the control-block tag of the attributes this collection makes.
    AttributeCollection(const kstd::WString& typeLabel, const kstd::SharedPointer<LockFactory>& lockFactory,
                        ULONG attributeTag)
        : AttributeCollectionBase(typeLabel, lockFactory), m_attributeTag(attributeTag)
    {
    }

    // The first attribute added under exactly this name, or empty.
    _Requires_lock_held_(GetLock()) kstd::SharedPointer<Attribute> Find(const kstd::WString& name) const
    {
        return Find(name.GetBuffer(), name.GetLength());
    }
    _Requires_lock_held_(GetLock()) kstd::SharedPointer<Attribute> Find(const WCHAR* name, ULONG64 length) const
    {
        for (const kstd::SharedPointer<Attribute>& entry : m_entries) {
            if (NameMatches(entry->name, name, length)) {
                return entry;
            }
        }
        return kstd::SharedPointer<Attribute>();
    }

    // Adds a new attribute made of the value (moved in) and a copy of the
    // name. The caller has checked that the name is new. STATUS_NO_MEMORY
    // leaves the collection as it was.
    _Must_inspect_result_ _Requires_lock_held_(GetLock()) NTSTATUS Append(TValue&& value, const kstd::WString& name,
                                                                          AccessMode mode, ULONG64 owner)
    {
        kstd::WString nameCopy(name);
        if (nameCopy.GetLength() != name.GetLength()) {
            return STATUS_NO_MEMORY;
        }
        kstd::SharedPointer<Attribute> attribute =
            kstd::MakeShared<Attribute>(m_attributeTag, kstd::move(value), kstd::move(nameCopy), mode, owner);
        if (!attribute) {
            return STATUS_NO_MEMORY;
        }
        if (!m_entries.TryInsert(m_entries.GetEnd(), attribute)) {
            return STATUS_NO_MEMORY;
        }
        return STATUS_SUCCESS;
    }

    void Print(DumpWriter& writer, ULONG format) override
    {
        if (format != 0) {
            return;
        }
        WriteTitle(writer);
        LockHolder held(GetLock());
        if (!held.IsHeld()) {
            return;
        }
        ULONG64 width = 0;
        for (const kstd::SharedPointer<Attribute>& entry : m_entries) {
            if (entry->name.GetLength() > width) {
                width = entry->name.GetLength();
            }
        }
        for (const kstd::SharedPointer<Attribute>& entry : m_entries) {
            WriteLineStart(writer, entry->name, width, entry->accessMode);
            WriteValueText(writer, entry->value);
            WriteLineEnd(writer);
        }
    }

private:
    static void WriteValueText(DumpWriter& writer, const kstd::WString& value) { WriteDumpText(writer, value); }

    template <typename TObject>
    static void WriteValueText(DumpWriter& writer, const TObject& value)
    {
        WriteDumpText(writer, value.ValueText());
    }

    ULONG m_attributeTag;
    _Guarded_by_(GetLock()) kstd::List<kstd::SharedPointer<Attribute>> m_entries;
};
