#pragma once
// The "Build Info" info node: its contents are the banner of the driver-wide
// build record, and nothing while there is none.
#include "ObjectTree/InfoNode.h"
#include "StandardLibrary/ClassSignature.h"

class UidGenerator;

class BuildInformationNode final : public InfoNode {
public:
    explicit BuildInformationNode(kstd::SharedPointer<UidGenerator> uidSource);
    ~BuildInformationNode() override = default;

protected:
    void DumpContents(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0x05> m_classSignature;
};
