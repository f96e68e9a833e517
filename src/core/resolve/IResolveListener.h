#pragma once

#include "core/engine/IpAddress.h"

// Told when the resolver has stored a name (or the address text) for an address.
// Called on the resolver's thread with the resolver's listener lock held: a listener
// must return quickly and must not call back into the resolver.
class IResolveListener {
public:
    virtual ~IResolveListener() = default;
    virtual void OnHostResolved(const IpAddress& address) = 0;
};
