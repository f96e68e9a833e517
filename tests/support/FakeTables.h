#pragma once

#include "platform/ConnectionTables.h"

// Table source of tests: each snapshot is a copy of `next`.
class FakeTables : public platform::IConnectionTables {
public:
    platform::TableSnapshot next;
    bool ownerPids = true;
    int snapshots = 0;

    void TakeSnapshot(platform::TableSnapshot& out) override {
        ++snapshots;
        out = next;
    }
    bool OwnerPidsAvailable() const override { return ownerPids; }
};
