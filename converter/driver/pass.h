// The conversion pass: every value record of the dump, its title, the skip
// rules, the text conversion and the store.
#pragma once

#include <cstdint>
#include <string>

#include "converter/base/console.h"
#include "converter/dictionary/topics.h"

struct Committing;

// The counters of the pass, like those of the text state, start at zero with the run.
struct PassState {
  std::int64_t records = 0;  // 64 bits, as the dump's offsets
  std::int32_t lastshown = firstshownpercent;
  std::string title;
  bool ioerror = false;  // the line "ioresult?!" was printed
  Committing *committing = nullptr;  // while the pass runs
};

struct Run;
struct UnpackError;

// The one place a failure of the input becomes the run's stop: exit code 101
// (203 without memory), with the message its kind gives.
[[noreturn]] void inputstop(Run &run, const UnpackError &error);
// The source is open and the tables are loaded.
void conversionpass(Run &run);
// Commits the articles converted so far, before a stop ends the pass.
void passdrain(PassState &pass);
// Archive and log pages, and every title converted before, are left out.
bool isskipped(TopicTable &topics, const std::string &title);
