/*
 * Renders a whole patch into arrays the caller supplies. The constructor reads the patch, applies
 * the request's overrides, resolves its plugins, builds the runner and collects file warnings; Run
 * then lets the runner push its blocks through a sink that appends them to the arrays. The sink
 * and Run share channels_ and written_.
 */
#include "patch_render.h"

#include "wave_file_warning.h"
#include "plugin_lookup.h"
#include "module_host.h"
#include "patch_json.h"

namespace modhost::python {

namespace {

Patch ReadPatch(const RenderRequest& request, std::string* origin) {
    Patch patch;
    std::string error;
    *origin = request.path.empty() ? request.origin : request.path;
    // A path wins over text when both are given.
    const bool read = request.path.empty() ? ParsePatch(request.text, request.origin, &patch, &error)
                                           : LoadPatchFile(request.path, &patch, &error);
    if (!read) {
        throw HostError(HostError::Kind::Patch, error);
    }
    // NaN marks an override that was not given, and it needs isnan because NaN equals nothing,
    // itself included.
    if (!std::isnan(request.seconds))
        patch.seconds = request.seconds;
    if (!std::isnan(request.rate))
        patch.sample_rate = static_cast<float>(request.rate);
    if (request.block > 0)
        patch.block_size = request.block;
    // Deliverables named in the patch are found (or refused with the names
    // close to them) before anything is built.
    for (size_t m = 0; m < patch.modules.size(); ++m) {
        PatchModule& pm = patch.modules[m];
        std::string why;
        const std::string path = ResolvePlugin(pm.plugin, request.plugin_dirs, &why);
        if (path.empty()) {
            throw HostError(HostError::Kind::NotFound,
                            *origin + ": module " + std::to_string(m + 1) + " ('" + pm.name + "'): " + why);
        }
        // The name is replaced by the file found, so the runner is built from resolved paths.
        pm.plugin = path;
    }
    return patch;
}

}  // namespace

PatchRender::PatchRender(const RenderRequest& request) {
    std::string origin;
    const Patch patch = ReadPatch(request, &origin);
    RunnerOptions options;
    // The sink keeps this, so the object must stay at its address for as long as the runner may
    // call it.
    options.sink = [this](const std::vector<const float*>& channels, int32_t frames) {
        for (size_t r = 0; r < channels.size() && r < channels_.size(); ++r) {
            std::copy(channels[r], channels[r] + frames, channels_[r] + written_);
        }
        // Advanced once per block, after the channels are copied: after blocks of 64 and 64 frames
        // the next lands at sample 128.
        written_ += frames;
    };
    std::string error;
    runner_ = PatchRunner::Build(patch, {}, &error, options);
    if (!runner_) {
        throw HostError(HostError::Kind::Patch, origin + ": " + error);
    }
    names_ = runner_->recorded_names();
    CheckFiles();
}

PatchRender::~PatchRender() = default;

int64_t PatchRender::frames() const {
    return runner_->total_frames();
}
double PatchRender::sample_rate() const {
    return runner_->patch().sample_rate;
}

// The files the wave player does not play as they are written, named
// before the render in the player's own words, as modhost render warns.
void PatchRender::CheckFiles() {
    const Patch& patch = runner_->patch();
    auto check = [&](const std::string& module, const std::string& pin_name, const PinValue& value) {
        Instance* inst = runner_->instance(module);
        const int32_t pin = inst ? inst->FindPin(pin_name, se::DIR_IN) : -1;
        // Unknown modules or pins, pins that take no file name, and empty names are passed over
        // without a warning.
        if (pin < 0 || !(inst->pin(pin).flags & se::PF_FILENAME) || value.kind != PinValue::Kind::Text ||
            value.text.empty()) {
            return;
        }
        const std::string file = PatchFilePath(patch.base_dir, value.text);
        const std::string what = WaveFileWarning(file);
        if (!what.empty()) {
            warnings_.push_back("'" + module + "." + pin_name + "': '" + file + "': " + what);
        }
    };
    for (const auto& m : patch.modules) {
        for (const auto& [pin, value] : m.values)
            check(m.name, pin, value);
    }
    // A timed change can name a file as well as a module's initial values.
    for (const auto& c : patch.changes)
        check(c.module, c.pin, c.value);
}

void PatchRender::Run(const std::vector<float*>& channels) {
    // Both must be set before the runner starts, as the sink writes through them during Run.
    channels_ = channels;
    written_ = 0;
    runner_->Run();
    for (const auto& w : runner_->warnings())
        warnings_.push_back(w);
}

}  // namespace modhost::python
