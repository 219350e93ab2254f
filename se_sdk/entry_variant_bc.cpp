// The two exports of a variant-B or variant-C deliverable: its description
// (getModuleProperties) and its factory (makeModule). What differs between
// deliverables comes from the deliverable's own se::Deliverable().
#include "ModuleEntry.h"

extern "C" int32_t SE_CALL getModuleProperties(int32_t index, se::ModuleInfo* info) {
    if (!info) {
        return 0;
    }
    const se::DeliverableBC& d = se::Deliverable();
    // Variant B writes its framework version before it looks at the index.
    if (d.variant == se::DspVariant::B) {
        info->sdk_version = d.sdk_version;
    }
    if (index != 0) {
        return 0;
    }
    if (d.describe) {
        d.describe(info);
    }
    if (d.variant == se::DspVariant::C) {
        info->flags = se::MODULE_INFO_FLAG_HAS_GUI;
        info->sdk_version = d.sdk_version;
    }
    return 1;
}

extern "C" void* SE_CALL makeModule(int32_t index, int32_t kind, se::HostCallback callback, void* host_data) {
    if (index != 0) {
        return nullptr;
    }
    const se::DeliverableBC& d = se::Deliverable();
    if (kind == se::MAKE_DSP && d.make_dsp) {
        se::ModuleDsp* dsp = d.make_dsp(callback, host_data);
        return dsp ? dsp->Record() : nullptr;
    }
    if (kind == se::MAKE_GUI && d.variant == se::DspVariant::C && d.make_gui) {
        se::ModuleGui* gui = d.make_gui(callback, host_data);
        return gui ? gui->Record() : nullptr;
    }
    return nullptr;
}
