/*
 * The handler leaves the signal's number in one shared variable, which the command polls until it
 * chooses to end by that signal.
 */
#include "interrupt.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace modhost {

namespace {

// This type can be written in a handler without being torn.
volatile std::sig_atomic_t noted = 0;

extern "C" void Note(int signal) {
    noted = signal;
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int Interruption() {
    return noted;
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Without the default action, raise would merely call Note again.
    sigaction(signal, &action, nullptr);
    std::raise(signal);
    // Should the signal be blocked, the shell's convention.
    _exit(128 + signal);
}

}  // namespace modhost
