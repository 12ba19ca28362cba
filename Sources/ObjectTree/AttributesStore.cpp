/*
 * Keeps the configuration store's typed attribute collections, one per value type, each with its
 * own lock from the shared factory, and registers them in a fixed order for the dump. Reads take
 * the collection's lock, find the first attribute of the name, and return its value or a neutral
 * result. Update only changes an existing attribute, while AddOrUpdate also appends a new one.
 * Both run the access check against the stored mode and owner before moving the value in. A blob
 * can only be added, once per name.
 */
#include "ObjectTree/AttributesStore.h"

#include "ObjectTree/DumpText.h"
#include "StandardLibrary/PoolTag.h"

namespace {

// Control-block tags of the attributes, by kind of value.
constexpr ULONG sc_stringAttributeTag = kstd::MakePoolTag("0001");
constexpr ULONG sc_numberAttributeTag = kstd::MakePoolTag("0002");
constexpr ULONG sc_blobAttributeTag = kstd::MakePoolTag("0003");

constexpr WCHAR sc_frameLine[] = u"-----------------------------------------------------------------------\n";

}  // namespace

// The number collections and the Class collection share one control-block tag; strings and blobs
// each have their own.
AttributesStore::AttributesStore(kstd::SharedPointer<LockFactory> lockFactory)
    : m_boolAttributes(kstd::WString(u"bool"), lockFactory, sc_numberAttributeTag),
      m_uint8Attributes(kstd::WString(u"UINT8"), lockFactory, sc_numberAttributeTag),
      m_uint16Attributes(kstd::WString(u"UINT16"), lockFactory, sc_numberAttributeTag),
      m_uint32Attributes(kstd::WString(u"UINT32"), lockFactory, sc_numberAttributeTag),
      m_uint64Attributes(kstd::WString(u"UINT64"), lockFactory, sc_numberAttributeTag),
      m_stringAttributes(kstd::WString(u"WString"), lockFactory, sc_stringAttributeTag),
      m_blobAttributes(kstd::WString(u"Blob"), lockFactory, sc_blobAttributeTag),
      m_classAttributes(kstd::WString(u"Class"), lockFactory, sc_numberAttributeTag)
{
    // The order of these calls is the order in which Print dumps the collections.
    AddToDump(m_boolAttributes);
    AddToDump(m_uint8Attributes);
    AddToDump(m_uint16Attributes);
    AddToDump(m_uint32Attributes);
    AddToDump(m_uint64Attributes);
    AddToDump(m_stringAttributes);
    AddToDump(m_blobAttributes);
    AddToDump(m_classAttributes);
}

AttributesStore::~AttributesStore()
{
    // Only the pointers in the dump list are erased; the collections are members and go with the
    // store.
    while (m_collections.GetCount() != 0) {
        m_collections.Erase(m_collections.GetFirst());
    }
}

// True only when each of the eight collections has a lock.
bool AttributesStore::HasEveryLock() const
{
    const AttributeCollectionBase* const collections[] = {
        &m_boolAttributes,    &m_uint8Attributes,  &m_uint16Attributes, &m_uint32Attributes,
        &m_uint64Attributes,  &m_stringAttributes, &m_blobAttributes,   &m_classAttributes,
    };
    for (const AttributeCollectionBase* collection : collections) {
        if (collection->GetLock() == nullptr) {
            return false;
        }
    }
    return true;
}

void AttributesStore::AddToDump(AttributeCollectionBase& collection)
{
    m_collections.Insert(m_collections.GetEnd(), &collection);
}

bool AttributesStore::GetBoolAttribute(const kstd::WString& name) const
{
    return BoolAttributeNamed(name.GetBuffer(), name.GetLength());
}

ULONG AttributesStore::GetUInt32Attribute(const kstd::WString& name) const
{
    return UInt32AttributeNamed(name.GetBuffer(), name.GetLength());
}

bool AttributesStore::BoolAttributeNamed(const WCHAR* name, ULONG64 length) const
{
    // A lock that cannot be taken reads as false, the same as an absent name, so callers cannot
    // tell the two apart.
    LockHolder held(m_boolAttributes.GetLock());
    if (!held.IsHeld()) {
        return false;
    }
    auto attribute = m_boolAttributes.Find(name, length);
    return attribute ? attribute->value.GetValue() : false;
}

ULONG AttributesStore::UInt32AttributeNamed(const WCHAR* name, ULONG64 length) const
{
    LockHolder held(m_uint32Attributes.GetLock());
    if (!held.IsHeld()) {
        return 0;
    }
    auto attribute = m_uint32Attributes.Find(name, length);
    return attribute ? attribute->value.GetValue() : 0;
}

const kstd::WString* AttributesStore::GetStringAttribute(const kstd::WString& name) const
{
    LockHolder held(m_stringAttributes.GetLock());
    if (!held.IsHeld()) {
        return nullptr;
    }
    auto attribute = m_stringAttributes.Find(name);
    // The pointer is into the attribute's own value member; a later AddOrUpdate moves a new string
    // into that same member.
    return attribute ? &attribute->value : nullptr;
}

const UCHAR* AttributesStore::GetBlobAttribute(const kstd::WString& name) const
{
    LockHolder held(m_blobAttributes.GetLock());
    if (!held.IsHeld()) {
        return nullptr;
    }
    auto attribute = m_blobAttributes.Find(name);
    return attribute ? attribute->value.GetBytes() : nullptr;
}

template <typename TValue>
NTSTATUS AttributesStore::Update(AttributeCollection<TValue>& collection, const kstd::WString& name,
                                 TValue&& value, ULONG64 owner)
{
    // The lock is held across the find, the access check and the move, so no other change to this
    // collection comes between the check and the write.
    LockHolder held(collection.GetLock());
    if (!held.IsHeld()) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto attribute = collection.Find(name);
    // Update never adds: an unknown name gives STATUS_NOT_FOUND and leaves the value unmoved.
    if (!attribute) {
        return STATUS_NOT_FOUND;
    }
    // The stored mode and owner decide the check. For example, a PW attribute added by owner 7
    // accepts a change from owner 7 and refuses owner 8 with STATUS_ACCESS_DENIED.
    NTSTATUS status = AttributeCollectionBase::CheckChange(attribute->accessMode, attribute->owner, owner);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    attribute->value = kstd::move(value);
    return STATUS_SUCCESS;
}

template <typename TValue>
NTSTATUS AttributesStore::AddOrUpdate(AttributeCollection<TValue>& collection, const kstd::WString& name,
                                      TValue&& value, AccessMode mode, ULONG64 owner)
{
    LockHolder held(collection.GetLock());
    if (!held.IsHeld()) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto attribute = collection.Find(name);
    if (!attribute) {
        // A new attribute takes this call's mode and owner. For an existing one they are ignored,
        // so AddOrUpdate never changes who may write it.
        return collection.Append(kstd::move(value), name, mode, owner);
    }
    NTSTATUS status = AttributeCollectionBase::CheckChange(attribute->accessMode, attribute->owner, owner);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    attribute->value = kstd::move(value);
    return STATUS_SUCCESS;
}

NTSTATUS AttributesStore::SetBoolAttribute(const kstd::WString& name, bool value, ULONG64 owner)
{
    // This only updates, so the name must already have been added through
    // AddOrUpdateBoolAttribute.
    return Update(m_boolAttributes, name, BoolAttributeValue(value), owner);
}

NTSTATUS AttributesStore::SetUInt32Attribute(const kstd::WString& name, ULONG value, ULONG64 owner)
{
    return Update(m_uint32Attributes, name, UInt32AttributeValue(value), owner);
}

NTSTATUS AttributesStore::AddOrUpdateBoolAttribute(const kstd::WString& name, bool value, AccessMode mode,
                                                   ULONG64 owner)
{
    return AddOrUpdate(m_boolAttributes, name, BoolAttributeValue(value), mode, owner);
}

NTSTATUS AttributesStore::AddOrUpdateUInt32Attribute(const kstd::WString& name, ULONG value, AccessMode mode,
                                                     ULONG64 owner)
{
    return AddOrUpdate(m_uint32Attributes, name, UInt32AttributeValue(value), mode, owner);
}

NTSTATUS AttributesStore::AddOrUpdateStringAttribute(const kstd::WString& name, const kstd::WString& value,
                                                     AccessMode mode, ULONG64 owner)
{
    // The copy is made before the lock is taken; a copy that could not be had
    // changes nothing.
    kstd::WString copy(value);
    if (copy.GetLength() != value.GetLength()) {
        return STATUS_NO_MEMORY;
    }
    return AddOrUpdate(m_stringAttributes, name, kstd::move(copy), mode, owner);
}

NTSTATUS AttributesStore::AddBlobAttribute(const kstd::WString& name, const UCHAR* bytes, ULONG64 length,
                                           AccessMode mode, ULONG64 owner)
{
    // Null bytes are accepted only with a length of zero.
    if (bytes == nullptr && length != 0) {
        return STATUS_INVALID_PARAMETER;
    }
    LockHolder held(m_blobAttributes.GetLock());
    if (!held.IsHeld()) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Blobs are never replaced: adding under a taken name fails before any copy is made.
    if (m_blobAttributes.Find(name)) {
        return STATUS_TOKEN_ALREADY_IN_USE;
    }
    // A blob whose bytes could not be copied is not added: an attribute that
    // claims a name but holds none of its bytes would read as a missing value.
    BlobAttributeValue blob;
    NTSTATUS status = blob.CopyFrom(bytes, length);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    return m_blobAttributes.Append(kstd::move(blob), name, mode, owner);
}

void AttributesStore::Print(DumpWriter& writer, ULONG format)
{
    // Only format 0 prints, and that same format is passed on to each collection.
    if (format != 0) {
        return;
    }
    WriteDumpText(writer, u"Attributes Store\n");
    for (AttributeCollectionBase* collection : m_collections) {
        // A frame line goes before each collection and one after the last, so eight collections
        // give nine frame lines.
        WriteDumpText(writer, sc_frameLine);
        collection->Print(writer, format);
    }
    WriteDumpText(writer, sc_frameLine);
}
