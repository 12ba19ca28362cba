#pragma once
// The component log of a tree root as a test makes it: an info node that is
// also a log sink keeping every entry.
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"
#include "Support/RecordingLogSink.h"

namespace testing_support {

class RecordingLogger final : public InfoNode, public RecordingLogSink {
public:
    explicit RecordingLogger(kstd::SharedPointer<UidGenerator> uidSource)
        : InfoNode(kstd::WString(u"Logger"), kstd::move(uidSource), 100)
    {
    }
};

}  // namespace testing_support
