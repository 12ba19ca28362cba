#pragma once
// The "Build Info" info node: its contents are the banner of the driver-wide
// build record, and nothing while there is none.
#include "ObjectTree/InfoNode.h"

class UidGenerator;

class BuildInformationNode final : public InfoNode {
public:
    explicit BuildInformationNode(kstd::SharedPointer<UidGenerator> uidSource);
    ~BuildInformationNode() override = default;

protected:
    void DumpContents(DumpWriter& writer) override;

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x05;
};
