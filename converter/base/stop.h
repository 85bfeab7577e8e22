// The stops: a message, a line end and an exit code, and the process ends.
// Only the driver stops the run: the input layers hand it their failures as
// values, and the writing pass hands its failure to the driver's answer
// while its files are as the failure left them.  What else happens first is
// the driver's business (the console's hook), so no lower layer needs to
// know the run.
#pragma once

#include <string_view>

#include "converter/base/console.h"

enum ExitCode : int {
  exitok = 0,
  exitsyntax = 100,  // also the two PANIC stops and no start of data
  exitwikifile = 101,
  exittempfile = 102,
  exitdicfile = 103,
  exitfailure = 104,  // the run finished, but a file could not be read or written
  exitmemory = 203,
};

// Prints the message at the cursor, a line end, flushes and ends the process.
[[noreturn]] void stop(Console &console, ExitCode code, std::string_view message);
// The same for a failure on a file, with the system's reason on standard
// error ("lexiform: <file>: <reason>"), beside the message.
[[noreturn]] void stop(Console &console, ExitCode code, std::string_view message, std::string_view file,
                       std::string_view reason);
[[noreturn]] void outofmemory(Console &console);
// The system's reason for a failure on a file, on standard error; a console
// that collects its output (a test) drops it.
void conreason(const Console &console, std::string_view file, std::string_view reason);
