#pragma once
// The reset interface of dump attributes: puts the value back to its start.
class Resettable {
public:
    virtual ~Resettable() = default;

    virtual void Reset() = 0;
};
