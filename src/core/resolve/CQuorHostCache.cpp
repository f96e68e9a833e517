/*
 * Keeps host names per address behind the base class's lock, each stored twice: once as inserted
 * and once in its SafeHostName form. ResolveName checks the cache under the lock and runs the
 * lookup function without it. It then stores the answer, or the address text when the lookup
 * fails, so the address is not looked up again.
 */
#include "core/resolve/CQuorHostCache.h"

#include "core/engine/EndpointText.h"
#include "core/resolve/HostNameText.h"
#include "platform/ReverseLookup.h"

namespace {

std::optional<std::string> SystemLookup(const IpAddress& address) {
    return platform::ReverseLookup(address.bytes.data(), address.IsV6());
}

}  // namespace

CQuorHostCache::CQuorHostCache() : CQuorHostCache(SystemLookup) {}

CQuorHostCache::CQuorHostCache(LookupFunction lookup) : lookup_(std::move(lookup)) {}

std::shared_ptr<CQuorHostCache> CQuorHostCache::SharedInstance() {
    // A function-local static, created once on first use; Instance hands out the same object.
    static const std::shared_ptr<CQuorHostCache> instance = std::make_shared<CQuorHostCache>();
    return instance;
}

CQuorHostCache& CQuorHostCache::Instance() {
    return *SharedInstance();
}

SharedString CQuorHostCache::Lookup(const IpAddress& address) const {
    const auto it = names_.find(address);
    return it == names_.end() ? SharedString() : it->second.safe;
}

std::string CQuorHostCache::LookupRaw(const IpAddress& address) const {
    const auto it = names_.find(address);
    return it == names_.end() ? std::string() : it->second.raw;
}

void CQuorHostCache::Insert(const IpAddress& address, const std::string& name) {
    // A name that reads as an address is never kept: it would stand in for the real one.
    const std::string& stored =
        name.empty() || LooksLikeAddress(name) ? AddressText(address) : name;
    names_[address] = Entry{SharedString(SafeHostName(stored)), stored};
}

bool CQuorHostCache::ResolveName(const IpAddress& address, std::string& name) {
    {
        Quor::SingleLock lock(*this);
        name = Lookup(address).str();
    }
    if (!name.empty()) {
        return true;
    }
    // Two threads that both miss may look up the same address; the later Insert replaces the
    // earlier entry.
    std::optional<std::string> found = lookup_(address);
    const bool ok = found.has_value() && !found->empty() && !LooksLikeAddress(*found);
    const std::string stored = ok ? *found : AddressText(address);
    Quor::SingleLock lock(*this);
    Insert(address, stored);
    // Read back through Lookup, so name gets the safe form of what Insert stored, which is the
    // address text when the lookup failed.
    name = Lookup(address).str();
    return ok;
}
