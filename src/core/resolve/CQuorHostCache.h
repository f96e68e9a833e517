#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/base/CCriticalSection.h"
#include "core/base/SharedString.h"
#include "core/engine/IpAddress.h"

// Host names of remote addresses, kept for the life of the program. Every answer and
// every failure is stored, so an address is looked up at most once. Keys are whole
// addresses: an IPv4 and an IPv6 address that share four bytes are different keys.
//
// Locking the cache is locking its base class. Lookup and Insert expect the caller to
// hold the lock; ResolveName takes it itself and never holds it during a lookup.
class CQuorHostCache : public Quor::CCriticalSection {
public:
    // A reverse lookup: the name as the resolver delivered it, or nothing.
    using LookupFunction = std::function<std::optional<std::string>(const IpAddress&)>;

    // Uses the system's reverse lookup.
    CQuorHostCache();
    explicit CQuorHostCache(LookupFunction lookup);

    // The program's cache, created on first use.
    static CQuorHostCache& Instance();
    // The same cache as a shared owner, for threads that may outlive a caller.
    static std::shared_ptr<CQuorHostCache> SharedInstance();

    // The stored name in its safe form (SafeHostName), or "" when the address has no
    // entry; every entry of the address shares the one text. Caller holds the lock.
    SharedString Lookup(const IpAddress& address) const;
    // The stored name exactly as it was inserted. Caller holds the lock.
    std::string LookupRaw(const IpAddress& address) const;
    // Stores or replaces the entry; an empty name, or one that reads as an address
    // (LooksLikeAddress), stores the address text instead. Caller holds the lock.
    void Insert(const IpAddress& address, const std::string& name);
    // Number of entries. Caller holds the lock.
    size_t Size() const { return names_.size(); }

    // The cached name, or a fresh lookup whose result (the name, or the address text
    // when the lookup fails or answers with an address) is stored. name gets the safe form. True
    // when the cache already had the address or the lookup found a name. Call without the lock.
    bool ResolveName(const IpAddress& address, std::string& name);

private:
    struct Entry {
        SharedString safe;
        std::string raw;
    };

    LookupFunction lookup_;
    std::unordered_map<IpAddress, Entry> names_;
};
