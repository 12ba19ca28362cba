#pragma once
// One UINT32 configuration value (the registry's integer keywords).
#include "ObjectTree/UnsignedAttributeValue.h"

class UInt32AttributeValue final : public UnsignedAttributeValue<ULONG> {
public:
    using UnsignedAttributeValue<ULONG>::UnsignedAttributeValue;
};
