// AutoList values: output "0" carries 0.0 and the n auto-duplicated
// "Value" outputs carry 1/n, 2/n, ..., n/n, where n is fixed by the pin
// count at open. The values are running float sums of the step, so the
// last may differ from 1.0 in its last bit.
//
// The values are written once and reported constant; from the first
// process call on the module only asks the host to let it sleep.
#pragma once

#include <memory>

#include "PinTable.h"
#include "SEModule_base.h"

namespace autolist_values {

// Pin indices; every pin from PIN_FIRST_VALUE on is a "Value" output.
enum Pins : int32_t {
    PIN_ZERO = 0,
    PIN_FIRST_VALUE = 1,
    PIN_COUNT = 2,  // pins described; the last one repeats
};

class Module : public se::SEModule_base {
public:
    explicit Module(se::HostCallback callback);
    ~Module() override;

    void Open() override;
    bool GetModuleInfo(se::ModuleInfo* info) override;
    bool GetPinInfo(int32_t index, se::PinInfo* info) override;

    virtual int32_t ProcessValues(int32_t buffer_offset, int32_t sample_frames);

private:
    static const se::PinSpec<Module> kPins[];

    float* m_zero_out = nullptr;
    int32_t m_count = 0;
    std::unique_ptr<float*[]> m_buffers;
    std::unique_ptr<float[]> m_values;
    bool m_pending = false;
};

}  // namespace autolist_values
