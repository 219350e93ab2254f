// What a variant-B or variant-C deliverable tells its entry exports
// (getModuleProperties and makeModule, in entry_variant_bc.cpp).
//
// Each such deliverable defines se::Deliverable() and returns a
// description that lives as long as the library; its variant and GUI
// table are the ones the build's list gives it:
//
//   const se::DeliverableBC& se::Deliverable() {
//       static constexpr se::DeliverableBC d = se::ThisDeliverable(&Describe, &MakeDsp, &MakeGui);
//       static_assert(se::GuiObjectFitsVariant(d), "...");
//       return d;
//   }
#pragma once

#include "DeliverableKind.h"
#include "ModuleDsp.h"
#include "ModuleGui.h"
#include "se_types.h"

namespace se {

struct DeliverableBC {
    DspVariant variant;
    // Written into ModuleInfo.sdk_version: in variant B for every index
    // asked, in variant C only with the description.
    int32_t sdk_version;
    // Fills name, id and about; the texts stay valid while the library is
    // loaded.
    void (*describe)(ModuleInfo* info);
    // makeModule kind 1: a new audio-side object, or null.
    ModuleDsp* (*make_dsp)(HostCallback callback, void* host_data);
    // makeModule kind 2 (variant C): a new GUI object, or null. Null in
    // variant B.
    ModuleGui* (*make_gui)(HostCallback callback, void* host_data);
};

// Defined by each variant-B or variant-C deliverable.
const DeliverableBC& Deliverable();

// A variant-C deliverable makes a GUI object, a variant-B one none.
constexpr bool GuiObjectFitsVariant(const DeliverableBC& d) {
    return (d.variant == DspVariant::C) == (d.make_gui != nullptr);
}

#if defined(SE_DELIVERABLE_KIND)
#if SE_DELIVERABLE_KIND == SE_KIND_A
#error "this source is written for variant B or C (ModuleDsp), but the list of deliverables gives it variant A"
#endif
// The variant and GUI table the list of deliverables gives this build.
constexpr DspVariant kDspVariant = SE_DELIVERABLE_KIND == SE_KIND_B ? DspVariant::B : DspVariant::C;
constexpr GuiTable kGuiTable = SE_DELIVERABLE_KIND == SE_KIND_C1 ? GuiTable::C1 : GuiTable::C2;

constexpr DeliverableBC ThisDeliverable(void (*describe)(ModuleInfo*),
                                        ModuleDsp* (*make_dsp)(HostCallback, void*),
                                        ModuleGui* (*make_gui)(HostCallback, void*)) {
    const int32_t sdk_version = SE_DELIVERABLE_KIND == SE_KIND_B    ? SDK_VERSION_B
                                : SE_DELIVERABLE_KIND == SE_KIND_C1 ? SDK_VERSION_C1
                                                                    : SDK_VERSION_C2;
    return DeliverableBC{kDspVariant, sdk_version, describe, make_dsp, make_gui};
}
#endif

// makeModule's kinds.
constexpr int32_t MAKE_DSP = 1;
constexpr int32_t MAKE_GUI = 2;

}  // namespace se

// The two entry exports. On Windows the module definition file exports
// them; on Linux they are the only symbols left visible.
#if defined(_WIN32)
#define SE_ENTRY_EXPORT
#else
#define SE_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
SE_ENTRY_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, se::ModuleInfo* info);
SE_ENTRY_EXPORT void* SE_CALL makeModule(int32_t index, int32_t kind, se::HostCallback callback,
                                         void* host_data);
}
