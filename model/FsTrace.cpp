#include "model/FsTrace.h"

namespace korvane {

namespace {
TFsTraceHook& Hook() {
    static TFsTraceHook hook;
    return hook;
}
} // namespace

void SetFsTrace(TFsTraceHook hook) {
    Hook() = std::move(hook);
}

void TraceFs(TFsStep step, const std::string& path, const std::string& to, std::string_view bytes) {
    if (const auto& hook = Hook())
        hook(TFsChange{step, path, to, bytes});
}

} // namespace korvane
