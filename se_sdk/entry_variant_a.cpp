// The one export of a variant-A deliverable: "main" takes the host's
// callback and returns the record of a new instance, or null.
//
// C++ reserves the name main for the program's entry, so the function has
// another name in the code and is exported as "main" by the module
// definition file (Windows) or by its assembler name (Linux).
#include "SEModule_base.h"

#if defined(_WIN32)
#define SE_MAIN_EXPORT
#define SE_MAIN_NAME
#else
#define SE_MAIN_EXPORT __attribute__((visibility("default")))
#define SE_MAIN_NAME __asm__("main")
#endif

extern "C" SE_MAIN_EXPORT void* SE_CALL se_entry_main(se::HostCallback callback) SE_MAIN_NAME;

extern "C" void* SE_CALL se_entry_main(se::HostCallback callback) {
    se::SEModule_base* module = se::CreateModule(callback);
    return module ? module->Record() : nullptr;
}
