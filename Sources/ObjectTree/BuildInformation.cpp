/*
 * Keeps one driver-wide build record in non-paged pool, created and destroyed through free
 * functions that check g_buildInformation first. The constructor copies the caller's name and the
 * build facts into strings the record owns. Print writes them as a framed banner, in format 0
 * only, and AddAttributes hands seven of them to a sink. PrintBuildInformation and
 * DumpBuildInformation reach the record only through the global, so they do nothing while no
 * record exists.
 */
#include "ObjectTree/BuildInformation.h"

#include <new>

#include "ObjectTree/BuildFacts.h"
#include "ObjectTree/DumpText.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/PoolTag.h"

BuildInformation* g_buildInformation = nullptr;

namespace {

constexpr ULONG sc_buildInformationTag = kstd::MakePoolTag("binf");

constexpr WCHAR sc_row[] = u"######################################################";
// Every field line starts with this, so each banner line after the top row begins with "# ".
constexpr WCHAR sc_lineStart[] = u"\n# ";

}  // namespace

// Time, date, revision and configuration come from the build-written g_buildFacts; platform, kit
// and adapter versions are literals here.
BuildInformation::BuildInformation(const kstd::WString& name)
    : m_name(name),
      m_compileTime(g_buildFacts.compileTime),
      m_compileDate(g_buildFacts.compileDate),
      m_sourceHash(g_buildFacts.sourceRevision),
      m_configuration(g_buildFacts.configuration),
      m_platform(u"x64"),
      m_wdkVersion(u"10.0.26100.0"),
      m_netAdapterVersionRight(u"2"),
      m_netAdapterVersionLeft(u"2")
{
}

void BuildInformation::Print(DumpWriter& writer, ULONG format)
{
    // Any format other than 0 prints nothing.
    if (format != 0) {
        return;
    }
    WriteDumpText(writer, sc_row);
    WriteDumpText(writer, sc_lineStart);
    // The second line start in a row leaves an empty "# " line under the top row.
    WriteDumpText(writer, sc_lineStart);
    WriteDumpText(writer, m_name);
    WriteDumpText(writer, u" Build Information");
    WriteDumpText(writer, sc_lineStart);
    WriteDumpText(writer, u"Compiled on: ");
    WriteDumpText(writer, m_compileTime);
    WriteDumpText(writer, u", ");
    WriteDumpText(writer, m_compileDate);
    WriteDumpText(writer, sc_lineStart);
    WriteDumpText(writer, u"Git Hash: ");
    WriteDumpText(writer, m_sourceHash);
    WriteDumpText(writer, sc_lineStart);
    WriteDumpText(writer, u"Configuration: ");
    WriteDumpText(writer, m_platform);
    WriteDumpText(writer, u", ");
    WriteDumpText(writer, m_configuration);
    WriteDumpText(writer, sc_lineStart);
    WriteDumpText(writer, u"WDK Version: ");
    WriteDumpText(writer, m_wdkVersion);
    WriteDumpText(writer, sc_lineStart);
    WriteDumpText(writer, u"Net Adapter Version: ");
    // The left part is printed first, so the text reads left, a dot, then right.
    WriteDumpText(writer, m_netAdapterVersionLeft);
    WriteDumpText(writer, u".");
    WriteDumpText(writer, m_netAdapterVersionRight);
    WriteDumpText(writer, sc_lineStart);
    WriteDumpText(writer, u"\n");
    WriteDumpText(writer, sc_row);
    WriteDumpText(writer, u"\n");
}

// The adapter version is only printed, never exported.
void BuildInformation::AddAttributes(AttributeSink& sink) const
{
    const kstd::WString objectName(u"Build Info");
    sink.AddAttribute(objectName, kstd::WString(u"Name"), m_name);
    sink.AddAttribute(objectName, kstd::WString(u"Time"), m_compileTime);
    sink.AddAttribute(objectName, kstd::WString(u"Date"), m_compileDate);
    sink.AddAttribute(objectName, kstd::WString(u"Git Hash"), m_sourceHash);
    sink.AddAttribute(objectName, kstd::WString(u"Configuration"), m_configuration);
    sink.AddAttribute(objectName, kstd::WString(u"Platform"), m_platform);
    sink.AddAttribute(objectName, kstd::WString(u"WDK Version"), m_wdkVersion);
}

void CreateBuildInformation(const kstd::WString& name)
{
    if (g_buildInformation != nullptr) {
        return;
    }
    void* memory = ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(BuildInformation), sc_buildInformationTag);
    if (memory == nullptr) {
        return;
    }
    // Placement new over pool memory, so DestroyBuildInformation must run the destructor itself
    // and free with the same tag.
    g_buildInformation = new (memory) BuildInformation(name);
}

void DestroyBuildInformation()
{
    BuildInformation* record = g_buildInformation;
    if (record == nullptr) {
        return;
    }
    // Cleared before destruction, so the print and dump functions see no record from here on.
    g_buildInformation = nullptr;
    record->~BuildInformation();
    ExFreePoolWithTag(record, sc_buildInformationTag);
}

void PrintBuildInformation(DumpWriter& writer, ULONG format)
{
    if (g_buildInformation != nullptr) {
        g_buildInformation->Print(writer, format);
    }
}

void DumpBuildInformation(AttributeSink& sink)
{
    if (g_buildInformation != nullptr) {
        g_buildInformation->AddAttributes(sink);
    }
}
