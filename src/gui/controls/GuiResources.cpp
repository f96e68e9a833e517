#include "gui/controls/GuiResources.h"

#include <QtGlobal>
#include <mutex>

// call_once registers the resources on the first call only, even when several threads call at
// once.
void InitGuiResources() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(resources); });
}
