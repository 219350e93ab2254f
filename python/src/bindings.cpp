// The compiled part of the Python package: modules, patches and audio
// files between numpy and the host library. modhost/__init__.py gives it
// its Python face (search path, pin records, exceptions, validate).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio_file.h"
#include "module_host.h"
#include "modhost/names.h"
#include "patch_render.h"
#include "signal_pins.h"

namespace py = pybind11;

namespace modhost::python {

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The Python exception class of each kind of error (set by __init__.py).
std::map<HostError::Kind, py::object>& ErrorClasses() {
    // Allocated once and never deleted: a plain static map would release its Python objects at
    // process exit, when the interpreter may already be gone.
    static auto* classes = new std::map<HostError::Kind, py::object>();
    return *classes;
}

// Fills the table the exception translator reads. A name missing from `classes` leaves its kind as
// it was, and a kind that never got a class is raised as RuntimeError.
void SetErrors(const py::dict& classes) {
    const std::pair<const char*, HostError::Kind> kinds[] = {{"general", HostError::Kind::General},
                                                             {"not_found", HostError::Kind::NotFound},
                                                             {"unknown_pin", HostError::Kind::UnknownPin},
                                                             {"wrong_type", HostError::Kind::WrongType},
                                                             {"unplayable", HostError::Kind::Unplayable},
                                                             {"usage", HostError::Kind::Usage},
                                                             {"patch", HostError::Kind::Patch}};
    for (const auto& [name, kind] : kinds) {
        if (classes.contains(name))
            ErrorClasses()[kind] = classes[name];
    }
}

// Turns a Python value into one of two forms: a number held as a double (True becomes 1.0) or a
// text passed on unparsed. It knows nothing of the pin, so whether the value suits it is left to
// ModuleHost::Set.
PinValue ToPinValue(const py::handle& value) {
    if (py::isinstance<py::bool_>(value))
        return PinValue::Of(value.cast<bool>() ? 1.0 : 0.0);
    if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value))
        return PinValue::Of(value.cast<double>());
    if (py::isinstance<py::str>(value))
        return PinValue::TextOf(value.cast<std::string>());
    // numpy scalars and anything else that is a number
    if (py::hasattr(value, "__float__") && !py::isinstance<py::sequence>(value)) {
        // np.float32(2) arrives here, while np.float64 is a Python float and was taken above. The
        // sequence test keeps arrays out: they have __float__ too, but have to end in the error
        // below.
        return PinValue::Of(py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>());
    }
    // No pin name is known at this point; Set catches the error and puts the name in front.
    const std::string type = py::str(value.get_type().attr("__name__"));
    throw HostError(HostError::Kind::WrongType, "a pin takes a number, a boolean or a text, not " + type);
}

// The reverse of ToPinValue, guided by the pin's type, so that a value read back looks like one
// that could be set. Pins that are neither text, list nor boolean come back as a float.
py::object FromPinValue(const PinDescription& p, const PinValue& v) {
    if (p.datatype == se::PT_TEXT)
        return py::str(v.text);
    if (p.datatype == se::PT_LIST) {
        if (v.kind == PinValue::Kind::Item || v.kind == PinValue::Kind::Text)
            return py::str(v.text);
        // A number is used as a position in the item list: with items A and B, 1 gives "B", while
        // 5 is past the end and comes back as the integer 5. A lone entry starting with '{' is not
        // taken for an item's name, so the number is returned there as well.
        const auto items = p.list_items();
        const size_t index = static_cast<size_t>(v.number);
        if (index < items.size() && !(items.size() == 1 && items[0].rfind('{', 0) == 0))
            return py::str(items[index]);
        return py::int_(static_cast<long>(v.number));
    }
    if (p.datatype == se::PT_BOOL)
        return py::bool_(v.number != 0.0);
    return py::float_(v.number);
}

// Gives (low, high), or None where no range is known. An audio pin needs both numbers in its
// `extra` text, in either order: "10,0" gives (0.0, 10.0). A list of three items gives (0, 2),
// unless its first entry starts with '{'.
py::object RangeOf(const PinDescription& p) {
    double a = 0.0, b = 0.0;
    if (p.is_audio() && p.extra && std::sscanf(p.extra->c_str(), "%lf,%lf", &a, &b) == 2) {
        return py::make_tuple(std::min(a, b), std::max(a, b));
    }
    if (p.datatype == se::PT_LIST) {
        const auto items = p.list_items();
        if (!items.empty() && items[0].rfind('{', 0) != 0)
            return py::make_tuple(0, static_cast<int>(items.size()) - 1);
    }
    return py::none();
}

// Every pin as a dict; `key` is what to index the module with ("name",
// or "name#k" where several pins share a name).
py::list Pins(const ModuleHost& m) {
    const Instance& inst = m.instance();
    // Inputs and outputs are looked up apart, so each counts its own names.
    std::map<std::pair<bool, std::string>, int> count, seen;
    // A separate pass, because the first of several pins with one name can only get its "#1" once
    // it is known that another follows. Two inputs called "In" become "In#1" and "In#2"; an output
    // "In" beside them stays "In".
    for (int32_t i = 0; i < inst.pin_count(); ++i)
        ++count[{inst.pin(i).is_output(), TrimBlanks(inst.pin(i).name)}];
    py::list pins;
    for (int32_t i = 0; i < inst.pin_count(); ++i) {
        const PinDescription& p = inst.pin(i);
        const std::string name = TrimBlanks(p.name);
        const std::pair<bool, std::string> group{p.is_output(), name};
        // Counts from 1, in pin order within the group.
        const int k = ++seen[group];
        py::dict d;
        d["index"] = i;
        d["name"] = name;
        d["key"] = count[group] > 1 ? name + "#" + std::to_string(k) : name;
        d["direction"] = DirectionName(p.direction);
        d["kind"] = DatatypeName(p.datatype);
        // Process applies the same SignalInput test when it refuses automation, so an audio input
        // shown here as no signal is one that can be automated.
        d["signal"] = SignalInput(inst.plugin(), p) || SignalOutput(inst.plugin(), p);
        if (p.datatype == se::PT_TEXT) {
            // Text is shown as it stands; other defaults are parsed as a number first.
            // FromPinValue then gives that number the pin's form, so a list pin with default "1"
            // shows the name of its second item.
            d["default"] = py::str(p.default_value.value_or(""));
        } else {
            d["default"] = FromPinValue(p, PinValue::Of(p.default_value ? std::atof(p.default_value->c_str()) : 0.0));
        }
        d["range"] = RangeOf(p);
        py::list items;
        if (p.datatype == se::PT_LIST) {
            for (const auto& item : p.list_items())
                items.append(item);
        }
        d["items"] = items;
        d["flags"] = FlagNames(p.flags);
        d["file_name"] = (p.flags & se::PF_FILENAME) != 0;
        pins.append(d);
    }
    return pins;
}

// What modhost would warn about the value, or "".
std::string Set(ModuleHost& m, const std::string& name, const py::handle& value, const std::string& base_dir) {
    // The name is resolved before the value is converted, so when both are wrong it is the name
    // that gets reported.
    const int32_t pin = m.InputPin(name);
    PinValue v;
    try {
        v = ToPinValue(value);
    } catch (const HostError& e) {
        // Thrown anew only to say which pin was meant. The kind is kept, because the translator
        // picks the Python exception class by it.
        throw HostError(e.kind, "'" + m.label() + "." + name + "': wrong type: " + e.what());
    }
    return m.Set(pin, name, v, base_dir);
}

// An input gives the value it holds, anything else is looked up as an output. Inputs come first,
// so where an input and an output share a name this returns the input's value, and Output is the
// way to the other.
py::object Get(ModuleHost& m, const std::string& name) {
    const int32_t in = m.instance().FindPin(name, se::DIR_IN);
    if (in >= 0)
        return FromPinValue(m.instance().pin(in), m.Held(in));
    return py::float_(m.OutputValue(m.OutputPin(name)));
}

double Output(ModuleHost& m, const std::string& name) {
    return m.OutputValue(m.OutputPin(name));
}

// The frames of a call and its signal inputs' channels.
int64_t TakeAudio(ModuleHost& m, const py::object& x, const py::object& frames, ProcessCall* call, FloatArray* keep) {
    // There are two ways to give the length: a module with signal inputs takes it from the audio,
    // one without needs `frames`. Mixing them up is a usage error, so that neither argument is
    // silently ignored.
    const size_t signals = m.SignalInputs().size();
    if (x.is_none()) {
        if (signals > 0) {
            throw HostError(HostError::Kind::Usage, "'" + m.label() + "' has " + std::to_string(signals) +
                                                        " signal input(s): give its audio as x");
        }
        if (frames.is_none()) {
            throw HostError(HostError::Kind::Usage, "'" + m.label() + "' has no signal input: give frames=");
        }
        const int64_t n = frames.cast<int64_t>();
        // Zero passes: a call for no frames is allowed.
        if (n < 0)
            throw HostError(HostError::Kind::Usage, "frames must not be negative");
        return n;
    }
    if (signals == 0) {
        throw HostError(HostError::Kind::Usage,
                        "'" + m.label() + "' has no signal input: give frames= instead of audio");
    }
    *keep = FloatArray::ensure(x);
    // `ensure` returns an empty handle rather than throwing when the object cannot be made into a
    // float array, so this test has to come before any use of the shape. Other element types and
    // memory layouts are converted into a copy.
    if (!*keep || keep->ndim() < 1 || keep->ndim() > 2) {
        throw HostError(HostError::Kind::Usage, "the audio is a float32 array of shape (channels, frames)");
    }
    // A one-dimensional array counts as a single channel, its length being the frames.
    const int64_t channels = keep->ndim() == 2 ? keep->shape(0) : 1;
    const int64_t n = keep->ndim() == 2 ? keep->shape(1) : keep->shape(0);
    // `frames` may accompany audio, but only if it agrees with it.
    if (!frames.is_none() && frames.cast<int64_t>() != n) {
        throw HostError(HostError::Kind::Usage, "frames= says " + std::to_string(frames.cast<int64_t>()) +
                                                    ", the audio has " + std::to_string(n) + " frames");
    }
    // These are bare pointers into the array in `keep`, which may be a converted copy that nothing
    // else refers to; the caller must hold on to it until processing is over. In an array of shape
    // (2, 480), channel 1 starts at element 480.
    for (int64_t c = 0; c < channels; ++c)
        call->inputs.push_back(keep->data() + c * n);
    return n;
}

// Checks and collects everything while holding the interpreter lock, then runs the module on raw
// pointers without it. The arrays behind those pointers are owned by locals of this function
// (`audio`, `kept`, `out`), which must live until m.Process returns.
py::object Process(ModuleHost& m, const py::object& x, const py::object& frames, double sample_rate,
                   const py::object& automation, bool as_dict, const py::object& given) {
    ProcessCall call;
    call.sample_rate = sample_rate;
    FloatArray audio;
    call.frames = TakeAudio(m, x, frames, &call, &audio);
    // Conversion may produce a temporary array, so a reference to each is kept here; without it
    // the pointer stored in call.automation would dangle after the loop turn. Growing the vector
    // moves only the references, not the samples.
    std::vector<DoubleArray> kept;
    if (!automation.is_none()) {
        for (const auto& [key, values] : automation.cast<py::dict>()) {
            const std::string name = py::str(key);
            const int32_t pin = m.InputPin(name);
            const PinDescription& p = m.instance().pin(pin);
            const std::string where = "'" + m.label() + "." + name + "'";
            // A signal input already gets its samples from `x`, so automation of it would be a
            // second source for the same pin.
            if (!p.is_audio() || SignalInput(m.plugin(), p)) {
                throw HostError(HostError::Kind::Usage,
                                where + ": only audio inputs other than the signal inputs take automation");
            }
            DoubleArray a = DoubleArray::ensure(values);
            // The length is compared with call.frames, which is why TakeAudio has to run first. A
            // single number or a shorter curve is refused, not stretched.
            if (!a || a.ndim() != 1 || a.shape(0) != call.frames) {
                throw HostError(HostError::Kind::Usage, where + ": automation takes one value a frame (" +
                                                            std::to_string(call.frames) + " values)");
            }
            kept.push_back(a);
            call.automation.push_back({pin, a.data()});
        }
    }
    // This list sets the number of rows and their order, so it must be settled before the result
    // array is made or checked.
    call.output_pins = m.AudioOutputs(!as_dict);
    const py::ssize_t rows = static_cast<py::ssize_t>(call.output_pins.size());
    py::array_t<float> out;
    if (given.is_none()) {
        out = py::array_t<float>({rows, static_cast<py::ssize_t>(call.frames)});
    } else {
        // The caller's own array, so that a stream of calls need not make one each time.
        const bool fits = py::isinstance<py::array_t<float>>(given) &&
                          (given.cast<py::array>().flags() & py::array::c_style) && given.cast<py::array>().writeable();
        // Cast only after the checks: for another element type the cast would make a converted
        // copy, and the results would land there instead of in the caller's array.
        if (fits)
            out = given.cast<py::array_t<float>>();
        // When `fits` is false, `out` is still the empty default, and the test stops there before
        // looking at the shape.
        if (!fits || out.ndim() != 2 || out.shape(0) != rows || out.shape(1) != call.frames) {
            throw HostError(HostError::Kind::Usage, "out= takes a writable C-ordered float32 array of shape (" +
                                                        std::to_string(rows) + ", " + std::to_string(call.frames) +
                                                        ")");
        }
    }
    for (size_t c = 0; c < call.output_pins.size(); ++c)
        call.outputs.push_back(out.mutable_data() + c * call.frames);
    {
        // Lets other Python threads run meanwhile, which is what allows several modules to process
        // in parallel. Nothing in this block may touch a Python object. The lock is taken back
        // when the block ends, also when Process throws, so the error can be translated and the
        // dict built.
        py::gil_scoped_release unlocked;
        m.Process(call);
    }
    if (!as_dict)
        return out;
    py::dict named;
    for (size_t c = 0; c < call.output_pins.size(); ++c) {
        // Indexing with one integer gives a view of the row, not a copy, so the dict's arrays all
        // share the memory of `out` and keep it alive.
        named[py::str(TrimBlanks(m.instance().pin(call.output_pins[c]).name))] = out[py::int_(c)];
    }
    return named;
}

// The constructor runs first because the names and the frame count give the result its shape; Run
// then writes straight into the array, one row a name. The tuple's order (names, audio, rate,
// warnings) is what the Python side unpacks.
py::tuple Render(const RenderRequest& request) {
    PatchRender render(request);
    const auto& names = render.names();
    py::array_t<float> out({static_cast<py::ssize_t>(names.size()), static_cast<py::ssize_t>(render.frames())});
    std::vector<float*> channels;
    for (size_t r = 0; r < names.size(); ++r)
        channels.push_back(out.mutable_data() + r * render.frames());
    {
        // As in Process, only raw pointers are used here; the warnings are collected after the
        // lock is back.
        py::gil_scoped_release unlocked;
        render.Run(channels);
    }
    return py::make_tuple(names, out, render.sample_rate(), render.warnings());
}

py::tuple ReadAudioFile(const std::string& path) {
    std::vector<std::vector<float>> channels;
    int rate = 0;
    std::string error;
    if (!ReadAudio(path, &channels, &rate, &error))
        throw HostError(HostError::Kind::General, error);
    // The first channel's length is taken for all of them. A result without channels gives an
    // array of shape (0, 0) instead of reading channels[0].
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    py::array_t<float> out({static_cast<py::ssize_t>(channels.size()), static_cast<py::ssize_t>(frames)});
    for (size_t c = 0; c < channels.size(); ++c) {
        // Each channel is copied to its own row, so the array does not depend on the local
        // vectors.
        std::copy(channels[c].begin(), channels[c].end(), out.mutable_data() + c * frames);
    }
    return py::make_tuple(out, rate);
}

// The FloatArray parameter has already converted other element types to C-ordered float32, so a
// float64 array is accepted too. Format and shape are both checked before WriteWav is called, so
// neither mistake touches the file.
void WriteWavFile(const std::string& path, const FloatArray& audio, int rate, const std::string& format) {
    const std::pair<const char*, SampleFormat> formats[] = {{"float", SampleFormat::Float32},
                                                            {"pcm16", SampleFormat::Pcm16},
                                                            {"pcm24", SampleFormat::Pcm24},
                                                            {"pcm32", SampleFormat::Pcm32}};
    const auto* f =
        std::find_if(std::begin(formats), std::end(formats), [&](const auto& p) { return format == p.first; });
    if (f == std::end(formats)) {
        throw HostError(HostError::Kind::Usage, "sample format '" + format + "': float, pcm16, pcm24 or pcm32");
    }
    // Unlike process, which takes one dimension as a single channel, this wants (1, frames) for
    // mono.
    if (audio.ndim() != 2)
        throw HostError(HostError::Kind::Usage, "the audio is an array of shape (channels, frames)");
    std::vector<std::vector<float>> channels(static_cast<size_t>(audio.shape(0)));
    for (size_t c = 0; c < channels.size(); ++c) {
        // The rows are contiguous, so row c starts c * frames in; each is copied because WriteWav
        // takes a vector for each channel.
        const float* row = audio.data() + c * audio.shape(1);
        channels[c].assign(row, row + audio.shape(1));
    }
    std::string error;
    if (!WriteWav(path, channels, rate, &error, f->second))
        throw HostError(HostError::Kind::General, error);
}

}  // namespace

}  // namespace modhost::python

PYBIND11_MODULE(_modhost, m) {
    using namespace modhost::python;
    m.doc() = "The compiled part of modhost: modules, patches and audio files from numpy.";
    // Only HostError is caught. Any other exception leaves the lambda again, which is how pybind11
    // learns to try its other translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const HostError& e) {
            // Looked up at the time of the throw, so classes set after import count. Until
            // _set_errors has been called, every kind shows as RuntimeError.
            auto it = ErrorClasses().find(e.kind);
            PyObject* type = it != ErrorClasses().end() ? it->second.ptr() : PyExc_RuntimeError;
            PyErr_SetString(type, e.what());
        }
    });
    m.attr("version") = MODHOST_VERSION;
    m.def("_set_errors", &SetErrors);
    m.def("resolve", &ResolveDeliverable, py::arg("name_or_path"), py::arg("dirs"));

    // Of the arguments of `process` only `out` has a default, so callers must pass the rest
    // explicitly: a module without signal inputs gets x=None and a number of frames.
    py::class_<ModuleHost>(m, "_Module")
        .def(py::init<const std::string&, const std::string&, int32_t, int32_t>(), py::arg("path"), py::arg("label"),
             py::arg("block_size"), py::arg("pin_count"))
        .def_property_readonly("label", &ModuleHost::label)
        .def_property_readonly("path", &ModuleHost::path)
        .def_property_readonly("block_size", &ModuleHost::block_size)
        .def_property_readonly("frames_done", &ModuleHost::frames_done)
        .def_property_readonly("variant",
                               [](const ModuleHost& h) { return modhost::VariantName(h.plugin().variant()); })
        .def_property_readonly("description",
                               [](const ModuleHost& h) {
                                   const auto& d = h.plugin().description();
                                   py::dict out;
                                   out["name"] = d.name;
                                   out["id"] = d.id;
                                   out["about"] = d.about;
                                   out["version"] = d.version;
                                   return out;
                               })
        .def("pins", &Pins)
        .def("set", &Set)
        .def("get", &Get)
        .def("output", &Output)
        .def("process", &Process, py::arg("x"), py::arg("frames"), py::arg("sample_rate"), py::arg("automation"),
             py::arg("as_dict"), py::arg("out") = py::none())
        .def("reset", &ModuleHost::Reset);

    // A plain record: Python creates it empty, sets the fields it needs and hands it to _render,
    // which only reads it, so one request can be rendered again.
    py::class_<RenderRequest>(m, "_RenderRequest")
        .def(py::init<>())
        .def_readwrite("path", &RenderRequest::path)
        .def_readwrite("text", &RenderRequest::text)
        .def_readwrite("origin", &RenderRequest::origin)
        .def_readwrite("seconds", &RenderRequest::seconds)
        .def_readwrite("rate", &RenderRequest::rate)
        .def_readwrite("block", &RenderRequest::block)
        .def_readwrite("plugin_dirs", &RenderRequest::plugin_dirs);
    m.def("_render", &Render);
    m.def("read_audio", &ReadAudioFile, py::arg("path"),
          "read_audio(path) -> (float32 array (channels, frames), sample rate): any file libsndfile reads");
    // The default "float" must remain one of the names in WriteWavFile's table, or a call without
    // a format would fail.
    m.def("write_wav", &WriteWavFile, py::arg("path"), py::arg("audio"), py::arg("sample_rate"),
          py::arg("format") = "float");
}
