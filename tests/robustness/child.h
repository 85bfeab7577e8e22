// The converter as a child process with the limits these tests need: a
// largest file size, and a watcher that may kill it while it runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

using ChildResult = RunResult;
using ChildOptions = RunOptions;

inline ChildResult runchild(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                            const std::filesystem::path &directory, const ChildOptions &options = {}) {
  return runprogram(program, arguments, directory, options);
}

// The number reported after a statistics label ("entries [PDIC]: "), -1 without it.
long long reported(const std::string &output, const std::string &label);
// Lines of a dictionary file, each without its CR LF.
std::vector<std::string> diclines(const std::string &bytes);

// The documented stops of the conversion pass and of a dump without data.
extern const std::string keywordpanic;
extern const std::string entrypanic;
extern const std::string nodatapanic;
