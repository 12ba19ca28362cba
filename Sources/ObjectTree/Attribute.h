#pragma once
// One named value in a dump: printed as its name, " = " and its value text,
// or as its name and " Is invalid" while its owner marks it as having no value.
// The owner decides validity; Reset leaves it alone. An attribute is owned by
// one component (a member, or made on the spot while dumping) and is not
// locked: counters that change concurrently use the atomic operations of
// their kind.
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/Printable.h"
#include "ObjectTree/Resettable.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/WString.h"

class Attribute : public Printable, public Resettable {
public:
    explicit Attribute(const kstd::WString& name);
    ~Attribute() override = default;

    // The text format prints PrintNameValue; other formats print nothing.
    void Print(DumpWriter& writer, ULONG format) override;
    virtual kstd::WString ValueText() const = 0;
    virtual void PrintNameValue(DumpWriter& writer);

    const kstd::WString& GetName() const { return m_name; }
    bool IsValid() const { return m_valid; }
    void SetValid(bool valid) { m_valid = valid; }

protected:
    // The name, then " = " and the value text, or " Is invalid".
    template <size_t N>
    void PrintWithPrefix(DumpWriter& writer, const WCHAR (&prefix)[N])
    {
        PrintPieces(writer, prefix, N - 1);
    }

private:
    void PrintPieces(DumpWriter& writer, const WCHAR* prefix, SIZE_T prefixLength);

    kstd::ClassSignature<0x0E> m_classSignature;
    kstd::WString m_name;
    bool m_valid = true;
};
