#pragma once
// A released power reference as the idle power's history keeps it: its name
// and when it was acquired and released (local times). Dump writes the line;
// Print writes nothing.
#include "ObjectTree/Printable.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

class PowerResourceRecord final : public Printable {
public:
    // The release time is taken now.
    PowerResourceRecord(const kstd::WString& name, const kstd::WString& acquireTime);
    ~PowerResourceRecord() override = default;

    // The name, ": Acquire time = ", the acquire time, ", Release time = ", the release time.
    void Dump(DumpWriter& writer, ULONG format) override;

    const kstd::WString& GetName() const { return m_name; }
    const kstd::WString& GetAcquireTime() const { return m_acquireTime; }
    const kstd::WString& GetReleaseTime() const { return m_releaseTime; }

private:
    kstd::ClassSignature<0xAE> m_classSignature;
    kstd::WString m_acquireTime;
    kstd::WString m_releaseTime;
    kstd::WString m_name;
};

}  // namespace os_resources
