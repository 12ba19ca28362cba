#pragma once
// The driver-wide record of the build that made the driver: its name, compile
// time and date, source revision, configuration, platform, kit version and
// network-adapter class-extension version. It prints as a framed banner and
// exports seven of its texts as attributes.
//
// One record exists from CreateBuildInformation at driver start to
// DestroyBuildInformation at unload, reached through g_buildInformation. It is
// written only by its constructor; the free functions check for it first, so
// prints and exports without a record do nothing.
#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/Printable.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/WString.h"

class BuildInformation final : public Printable {
public:
    // Copies the name; every other field is a constant of this build.
    explicit BuildInformation(const kstd::WString& name);
    ~BuildInformation() override = default;

    BuildInformation(const BuildInformation&) = delete;
    BuildInformation& operator=(const BuildInformation&) = delete;

    // The banner: ten lines framed by rows of '#'.
    void Print(DumpWriter& writer, ULONG format) override;
    // "Name", "Time", "Date", "Git Hash", "Configuration", "Platform" and
    // "WDK Version", each under the object name "Build Info".
    void AddAttributes(AttributeSink& sink) const;

private:
    kstd::ClassSignature<0x04> m_classSignature;
    kstd::WString m_name;
    kstd::WString m_compileTime;
    kstd::WString m_compileDate;
    kstd::WString m_sourceHash;
    kstd::WString m_configuration;
    kstd::WString m_platform;
    kstd::WString m_wdkVersion;
    kstd::WString m_netAdapterVersionRight;
    kstd::WString m_netAdapterVersionLeft;
};

extern BuildInformation* g_buildInformation;

// Makes the record from non-paged pool ("binf"). Without memory the record is
// simply absent. While a record exists a further call keeps it and changes nothing.
void CreateBuildInformation(const kstd::WString& name);
void DestroyBuildInformation();
void PrintBuildInformation(DumpWriter& writer, ULONG format);
void DumpBuildInformation(AttributeSink& sink);
