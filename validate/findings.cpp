/*
 * Carries what a test finds from the process that runs it to the one that reports it, as one line
 * of JSON per message. FindingSink sends the first finding for a check and pin at once and only
 * counts later ones; Finish then sends those counts. Channel writes the lines to the pipe, and
 * FindingFromJson and Describe turn a received object back into a finding and a line of text.
 */
#include "findings.h"

#include <unistd.h>

#include <cerrno>

namespace modhost::validate {

const char* SeverityName(Severity s) {
    switch (s) {
    case Severity::Note:
        return "NOTE";
    case Severity::Warn:
        return "WARN";
    case Severity::Fail:
        return "FAIL";
    }
    return "?";
}

nlohmann::json ToJson(const Finding& f) {
    nlohmann::json j;
    j["severity"] = SeverityName(f.severity);
    j["test"] = f.test;
    j["check"] = f.check;
    j["instance"] = f.instance;
    j["pin"] = f.pin;
    j["pin_name"] = f.pin_name;
    j["clock"] = f.has_clock ? nlohmann::json(f.clock) : nlohmann::json();
    j["message"] = f.message;
    j["repeats"] = f.repeats;
    return j;
}

// Missing keys fall back to the defaults of an empty finding, and an unknown severity becomes
// Note.
Finding FindingFromJson(const nlohmann::json& j) {
    Finding f;
    const std::string s = j.value("severity", "NOTE");
    f.severity = s == "FAIL" ? Severity::Fail : s == "WARN" ? Severity::Warn : Severity::Note;
    f.test = j.value("test", "");
    f.check = j.value("check", "");
    f.instance = j.value("instance", "");
    f.pin = j.value("pin", -1);
    f.pin_name = j.value("pin_name", "");
    // contains comes first because operator[] on a const object must not be given a missing key; a
    // null clock leaves has_clock false.
    if (j.contains("clock") && j["clock"].is_number()) {
        f.has_clock = true;
        f.clock = j["clock"].get<uint32_t>();
    }
    f.message = j.value("message", "");
    f.repeats = j.value("repeats", 0);
    return f;
}

std::string Describe(const Finding& f) {
    std::string line = std::string(SeverityName(f.severity)) + " " + f.test + " [" + f.check + "]";
    std::string where;
    if (!f.instance.empty()) {
        where += f.instance;
    }
    if (f.pin >= 0) {
        where += (where.empty() ? "" : ", ") + std::string("pin ") + std::to_string(f.pin) + " \"" + f.pin_name + "\"";
    }
    if (f.has_clock) {
        where += (where.empty() ? "" : ", ") + std::string("clock ") + std::to_string(f.clock);
    }
    if (!where.empty()) {
        line += " " + where + ":";
    }
    line += " " + f.message;
    if (f.repeats > 0) {
        line += " (" + std::to_string(f.repeats) + " more like it)";
    }
    return line;
}

void Channel::Send(const nlohmann::json& message) {
    // Texts from a module may not be valid UTF-8; replace substitutes such bytes where dump would
    // otherwise throw. Line breaks inside texts are escaped, so the final one alone ends the
    // message.
    const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void FindingSink::Report(Finding f) {
    f.test = test_;
    auto key = std::make_pair(f.check, f.pin);
    auto it = seen_.find(key);
    // Repeats drop their message, instance and severity and do not raise counts_: three reports
    // for one check and pin send one finding, then a count of 2.
    if (it != seen_.end()) {
        ++it->second;
        return;
    }
    seen_[key] = 0;
    ++counts_[static_cast<int>(f.severity)];
    nlohmann::json m;
    m["finding"] = ToJson(f);
    if (channel_) {
        channel_->Send(m);
    }
}

void FindingSink::Finish() {
    for (const auto& [key, repeats] : seen_) {
        if (repeats > 0 && channel_) {
            nlohmann::json m;
            m["repeats"] = {{"check", key.first}, {"pin", key.second}, {"count", repeats}};
            channel_->Send(m);
        }
    }
}

}  // namespace modhost::validate
