// What a validator test finds, and how findings travel from the child
// process that ran the test to the parent that reports them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace modhost::validate {

enum class Severity { Note = 0, Warn = 1, Fail = 2 };
const char* SeverityName(Severity s);

struct Finding {
    Severity severity = Severity::Note;
    std::string test;      // the test that found it
    std::string check;     // short id of what was checked ("guard", "unwritten", ...)
    std::string instance;  // which instance (deliverable, number, rate and block size)
    int32_t pin = -1;      // host pin index, -1 when no pin is concerned
    std::string pin_name;
    bool has_clock = false;
    uint32_t clock = 0;    // the sample clock at which it happened
    std::string message;
    int32_t repeats = 0;   // further times the same check failed on the same pin
};

nlohmann::json ToJson(const Finding& f);
Finding FindingFromJson(const nlohmann::json& j);
// One line for the terminal.
std::string Describe(const Finding& f);

// The write end of the pipe from a child to its parent: one JSON object
// per line, written at once so that nothing is lost when the child dies.
class Channel {
public:
    explicit Channel(int fd) : fd_(fd) {}
    void Send(const nlohmann::json& message);

private:
    int fd_;
};

// Sends findings as they happen; repeats of the same check on the same
// pin are only counted, and their count is sent when the test ends.
class FindingSink {
public:
    FindingSink(Channel* channel, std::string test) : channel_(channel), test_(std::move(test)) {}
    void Report(Finding f);
    // Sends the repeat counts; called once at the end of the test.
    void Finish();
    int32_t count(Severity s) const { return counts_[static_cast<int>(s)]; }
    const std::string& test() const { return test_; }

private:
    Channel* channel_;
    std::string test_;
    std::map<std::pair<std::string, int32_t>, int32_t> seen_;  // (check, pin) -> repeats
    int32_t counts_[3] = {0, 0, 0};
};

}  // namespace modhost::validate
