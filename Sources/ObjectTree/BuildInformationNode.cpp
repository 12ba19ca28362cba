/*
 * Gives the "Build Info" node its contents by printing the driver-wide build banner in format 0.
 */
#include "ObjectTree/BuildInformationNode.h"

#include "ObjectTree/BuildInformation.h"
#include "ObjectTree/UidGenerator.h"

BuildInformationNode::BuildInformationNode(kstd::SharedPointer<UidGenerator> uidSource)
    : InfoNode(kstd::WString(u"Build Info"), kstd::move(uidSource), 0)
{
}

void BuildInformationNode::DumpContents(DumpWriter& writer) { PrintBuildInformation(writer, 0); }
