#include "converter/driver/run.h"

#include <new>
#include <thread>

#include "converter/base/platform.h"
#include "converter/base/stop.h"
#include "converter/dictionary/writer.h"
#include "converter/dump/source.h"
#include "tablefile/limits.h"
#include "tablefile/replace.h"

namespace {

// The C++ runtime's new handler takes no argument, so the console of the one
// run in progress, and the thread that runs it, are kept here for it.
Console *memoryconsole = nullptr;
std::thread::id memorythread;

void memorystop() {
  // Only the run's own thread stops the run: a bzip2 worker gets the usual
  // exception and hands the failure to the run, which stops its workers first.
  if (std::this_thread::get_id() != memorythread) throw std::bad_alloc();
  outofmemory(*memoryconsole);
}

// Before any stop's message: what was stored goes into the temporary file
// (it stays on disk, whole, like after a finished pass; a failure of that
// write changes nothing of the stop), and the workers of a compressed dump
// are stopped, so that nothing runs on while the process ends.
void stopping(void *context) {
  Run &run = *static_cast<Run *>(context);
  TempStore &temp = run.store.temp;
  if (isopen(temp.file)) {
    tempflush(temp);
    closefile(temp.file);
  }
  sourceclose(run.window.source);
}

void line(Console &console, std::string_view text) {
  conwrite(console, text);
  conline(console);
}

void banner(Console &console) {
  line(console, "Lexiform 0.07");
  line(console, "turns wiki dumps into PDIC dictionaries");
}

void usage(Console &console) {
  line(console, "Syntax: Lexiform <wiki-file> <dic-file> [-quiet] [-split]");
  line(console, "");
  line(console, "-split will split the output file between the letters I/J and R/S.");
  line(console, "");
  line(console, "Make sure to have enough free disk space!");
}

// A run must never write over its own input or its tables, however the two
// names are spelled.
bool iscolliding(const std::string &output, const RunSettings &settings) {
  if (issamefile(output, settings.wikifile)) return true;
  for (const char *table : tablefilenames)
    if (issamefile(output, settings.programdirectory + table)) return true;
  if (issamefile(output, settings.programdirectory + namestablename)) return true;
  return false;
}

void statistics(Run &run) {
  Console &console = run.console;
  const TopicTable &topics = run.topics;
  conwrite(console, "all done! entries: ");
  conint(console, run.pass.records);
  conline(console);
  conwrite(console, "entries [PDIC]: ");
  conint(console, run.store.storedentries);
  conline(console);
  conwrite(console, "topics: ");
  conint(console, topics.count);
  conline(console);
  conwrite(console, "redirects: ");
  conint(console, run.text.redirectcount);
  conline(console);
  conwrite(console, "unique entries: ");
  conint(console, static_cast<std::int64_t>(topics.count) - run.text.redirectcount);
  conline(console);
  conwrite(console, "findtopic: ");
  conint(console, topics.hits);
  conwrite(console, " hits, ");
  conint(console, topics.misses);
  conwrite(console, " misses");
  conline(console);
}

}  // namespace

Options findoptions(const std::vector<std::string> &arguments) {
  std::string joined;
  // The program's name, the wiki-file and the dic-file never count.
  for (std::size_t i = 3; i < arguments.size() && joined.size() < stringlimit; ++i) joined += arguments[i];
  if (joined.size() > stringlimit) joined.resize(stringlimit);
  for (char &c : joined)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return {joined.find("QUIET") != std::string::npos, joined.find("SPLIT") != std::string::npos,
          joined.find("CLEAN") != std::string::npos};
}

void dictionaryname(const std::string &dicargument, bool split, std::string &name, std::int64_t &marker) {
  if (!split) {
    name = dicargument;
    marker = 0;
    return;
  }
  std::size_t dot = dicargument.find('.');
  if (dot == std::string::npos) {
    name = "_a-i" + dicargument;
    marker = 2;
  } else {
    name = dicargument.substr(0, dot) + "_a-i" + dicargument.substr(dot);
    marker = static_cast<std::int64_t>(dot) + 2;
  }
}

int runlexiform(Run &run, const std::vector<std::string> &arguments, const std::string &programdirectory) {
  Console &console = run.console;
  memoryconsole = &console;
  memorythread = std::this_thread::get_id();
  std::set_new_handler(memorystop);
  console.hook.beforestop = stopping;
  console.hook.context = &run;
  banner(console);
  if (arguments.size() < 3) {
    usage(console);
    conflush(console);
    return exitsyntax;
  }
  RunSettings &settings = run.settings;
  settings.wikifile = arguments[1];
  settings.dicargument = arguments[2];
  settings.tempname = settings.dicargument + ".tmp";
  if (!sourceopen(run.window.source, console, settings.wikifile))
    stop(console, exitwikifile, "Could not open wiki-file: " + settings.wikifile);

  Options options = findoptions(arguments);
  settings.quiet = options.quiet;
  settings.split = options.split;
  settings.clean = options.clean;
  dictionaryname(settings.dicargument, settings.split, settings.dictionaryname, settings.markerposition);
  settings.programdirectory = programdirectory;

  if (iscolliding(settings.tempname, settings))
    stop(console, exittempfile, "Could not create temp file: " + settings.tempname);
  std::vector<std::string> outputs{settings.dictionaryname};
  if (settings.split) {
    outputs.push_back(splitname(settings.dictionaryname, settings.markerposition, 'j', 'r'));
    outputs.push_back(splitname(settings.dictionaryname, settings.markerposition, 's', 'z'));
  }
  for (const std::string &output : outputs)
    if (iscolliding(output, settings)) stop(console, exitdicfile, "Could not create dic-file: " + output);

  TempStore &temp = run.store.temp;
  temp.name = settings.tempname;
  if (!openwrite(temp.file, settings.tempname))
    stop(console, exittempfile, "Could not create temp file: " + settings.tempname);
  // Only a test: an existing dictionary keeps its content until the writing
  // pass puts a complete one in its place.
  if (!preparefile(pathof(settings.dictionaryname)).empty())
    stop(console, exitdicfile, "Could not create dic-file: " + settings.dictionaryname);
  if (!storereserve(run.store)) outofmemory(console);

  std::string converting = "converting " + settings.wikifile + " to " + settings.dictionaryname;
  if (converting.size() > stringlimit) converting.resize(stringlimit);
  line(console, converting);
  if (settings.quiet) line(console, "[almost quiet]");
  if (settings.clean) line(console, "[clean text, articles only]");
  line(console, "");
  line(console, "loading character tables...");
  line(console, "");

  loadtables(console, run.tables, settings.programdirectory);
  if (settings.clean) {
    cleanload(run.clean.names, settings.programdirectory);
    templateload(run.clean.templates, settings.programdirectory);
  }

  run.pass.quiet = settings.quiet;
  run.pass.clean = settings.clean;
  conversionpass(run);

  WriterSettings writer{settings.dictionaryname, settings.markerposition, settings.split};
  writingpass(console, run.store, run.topics, writer);

  statistics(run);
  run.store.entrybuffer.reset();
  run.store.piecebuffer.reset();

  int code = run.pass.ioerror ? exitfailure : exitok;
  std::string failed;
  if (!savemap(run.tables, settings.programdirectory, failed)) {
    conwrite(console, "Could not write utf8.lxt: " + failed);
    conline(console);
    code = exitfailure;
  }
  conflush(console);
  console.hook = StopHook{};
  memoryconsole = nullptr;
  std::set_new_handler(nullptr);
  return code;
}
