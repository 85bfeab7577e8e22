/*
 * Ends the run with a message and an exit code. Both stop overloads and outofmemory go through
 * stopwith, which runs the console's hook first, then writes and flushes the message, and only
 * then puts the reason on standard error.
 */
#include "converter/base/stop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void stopwith(Console &console, ExitCode code, std::string_view message, std::string_view file,
                           std::string_view reason) {
  if (console.hook.beforestop) {
    // A stop met while the hook runs (a second failure on the way out) must
    // not run it again.
    void (*beforestop)(void *) = console.hook.beforestop;
    // Cleared before the call, so a nested stop skips the hook and goes straight to its own
    // message and exit.
    console.hook.beforestop = nullptr;
    beforestop(console.hook.context);
  }
  conwrite(console, message);
  conline(console);
  conflush(console);
  if (!reason.empty()) conreason(console, file, reason);
  // If instead returns, std::exit still follows, so the function never returns.
  if (console.hook.instead) console.hook.instead(code);
  std::exit(code);
}

}  // namespace

void stop(Console &console, ExitCode code, std::string_view message) { stopwith(console, code, message, {}, {}); }

void stop(Console &console, ExitCode code, std::string_view message, std::string_view file, std::string_view reason) {
  stopwith(console, code, message, file, reason);
}

void outofmemory(Console &console) { stop(console, exitmemory, "Out of memory."); }

void conreason(const Console &console, std::string_view file, std::string_view reason) {
  if (console.capture || reason.empty()) return;
  std::string text = "lexiform: ";
  text.append(file);
  text += ": ";
  text.append(reason);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
