// SIGINT and SIGTERM during a long command: the command hears of them
// between two steps of its work, finishes what it has written, and then
// ends by the same signal, so that the shell sees what stopped it.
#pragma once

namespace modhost {

// From now on SIGINT and SIGTERM are noted instead of ending the program.
void CatchInterrupts();
// The signal noted since, or 0.
int Interruption();
// "SIGINT", "SIGTERM".
const char* SignalName(int signal);
// Ends the program by `signal` with its default action.
[[noreturn]] void EndBySignal(int signal);

}  // namespace modhost
