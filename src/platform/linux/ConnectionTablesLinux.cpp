#include "platform/ConnectionTables.h"

namespace platform {
namespace {

class NullTables final : public IConnectionTables {
public:
    void TakeSnapshot(TableSnapshot& out) override { out = TableSnapshot{}; }
    bool OwnerPidsAvailable() const override { return true; }
};

}  // namespace

std::unique_ptr<IConnectionTables> CreateConnectionTables() {
    return std::make_unique<NullTables>();
}

}  // namespace platform
