/*
 * Gathers the numeric attributes of every node in an object tree into a map keyed by narrowed
 * object and attribute names. Collect walks the tree under its lock through a sink that feeds Add;
 * Get, Has and Sum only read the map afterwards.
 */
#include "DriverCounters.h"

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "TextOutput.h"

namespace simulator {
namespace {

class CollectingSink final : public AttributeSink {
public:
    explicit CollectingSink(DriverCounters& counters) : m_counters(counters) {}

    void AddAttribute(const kstd::WString& objectName, const kstd::WString& attributeName, ULONG64 value) override
    {
        // Add accumulates, so two objects of the same name exporting the same attribute share one
        // entry; values 3 and 4 give 7.
        m_counters.Add(Narrow(objectName), Narrow(attributeName), value);
    }
    // Text attributes are no counters.
    void AddAttribute(const kstd::WString&, const kstd::WString&, const kstd::WString&) override {}

private:
    DriverCounters& m_counters;
};

void Export(ObjectTreeNode& node, AttributeSink& sink)
{
    // Depth first, with each node exported before its children.
    node.ExportAttributes(sink);
    for (ObjectTreeNode* child : node.GetChildren()) {
        Export(*child, sink);
    }
}

}  // namespace

DriverCounters DriverCounters::Collect(ObjectTreeNode& root)
{
    DriverCounters counters;
    CollectingSink sink(counters);
    Lock* treeLock = root.GetTreeLock();
    treeLock->Acquire();
    Export(root, sink);
    treeLock->Release();
    return counters;
}

uint64_t DriverCounters::Get(const std::string& object, const std::string& attribute) const
{
    const auto found = m_values.find({object, attribute});
    // An absent pair reads as 0; Has tells it apart from a real 0.
    return found == m_values.end() ? 0 : found->second;
}

bool DriverCounters::Has(const std::string& object, const std::string& attribute) const
{
    return m_values.count({object, attribute}) != 0;
}

uint64_t DriverCounters::Sum(const std::string& objectPrefix, const std::string& attribute) const
{
    uint64_t sum = 0;
    for (const auto& [key, value] : m_values) {
        // compare(0, n, prefix) == 0 means the name begins with the prefix. An empty prefix
        // matches every object, and "TxQueue" matches both "TxQueue0" and "TxQueue1".
        if (key.second == attribute && key.first.compare(0, objectPrefix.size(), objectPrefix) == 0) {
            sum += value;
        }
    }
    return sum;
}

void DriverCounters::Add(const std::string& object, const std::string& attribute, uint64_t value)
{
    // operator[] creates a zero entry for a new pair before adding to it.
    m_values[{object, attribute}] += value;
}

}  // namespace simulator
