// What a variant-B or variant-C deliverable tells its entry exports
// (getModuleProperties and makeModule, in entry_variant_bc.cpp).
//
// Each such deliverable defines se::Deliverable() and returns a
// description that lives as long as the library:
//
//   const se::DeliverableBC& se::Deliverable() {
//       static const se::DeliverableBC d = {
//           se::DspVariant::C, se::SDK_VERSION_C1, &Describe, &MakeDsp, &MakeGui};
//       return d;
//   }
#pragma once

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
