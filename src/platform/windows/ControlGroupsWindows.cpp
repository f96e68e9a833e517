#include "platform/ControlGroups.h"

namespace platform {

namespace {

// Windows has no control groups and no Flatpak sandboxes.
class NoControlGroups final : public IControlGroups {
public:
    bool Available() const override { return false; }
    std::string Root() const override { return {}; }
    std::string PathOf(uint64_t) override { return {}; }
    std::string PathOfProcess(uint32_t) override { return {}; }
    std::string FlatpakAppId(uint32_t) override { return {}; }
};

}  // namespace

std::unique_ptr<IControlGroups> CreateControlGroups(std::chrono::milliseconds) {
    return std::make_unique<NoControlGroups>();
}

}  // namespace platform
