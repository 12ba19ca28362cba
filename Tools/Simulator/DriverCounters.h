#pragma once
// The counters the driver's components export, collected from the whole
// object tree of one device, by object name and attribute name.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

class ObjectTreeNode;

namespace simulator {

class DriverCounters {
public:
    // Walks the tree below `root` (and `root` itself) under the tree lock.
    static DriverCounters Collect(ObjectTreeNode& root);

    // 0 when no object of that name exports the attribute.
    uint64_t Get(const std::string& object, const std::string& attribute) const;
    bool Has(const std::string& object, const std::string& attribute) const;
    // The sum over every object whose name starts with `objectPrefix`.
    uint64_t Sum(const std::string& objectPrefix, const std::string& attribute) const;

    void Add(const std::string& object, const std::string& attribute, uint64_t value);

private:
    std::map<std::pair<std::string, std::string>, uint64_t> m_values;
};

}  // namespace simulator
