#pragma once
// An object that a component keeps alive for its own lifetime through
// ObjectHolder::AddObject. When the holder is destroyed it calls
// OnHolderDestroyed on each kept object, first added first, before it lets go
// of them: a member callback uses the call to unbind from the dying component.
// The interface lives with the library, whose member callbacks are such
// objects; the holder is the object tree's.
class KeptObject {
public:
    virtual ~KeptObject() = default;
    virtual void OnHolderDestroyed() = 0;

protected:
    KeptObject() = default;
    KeptObject(const KeptObject&) = default;
    KeptObject& operator=(const KeptObject&) = default;
};
