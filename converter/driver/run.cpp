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

// Until a run's console is set: an out-of-memory stop while the run is made.
Console startconsole;

void memorystop() {
  // Only the run's own thread stops the run: a bzip2 worker gets the usual
  // exception and hands the failure to the run, which stops its workers first.
  if (std::this_thread::get_id() != memorythread) throw std::bad_alloc();
  outofmemory(memoryconsole ? *memoryconsole : startconsole);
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

// The files a run reads besides its dump: its tables and its own executable.
std::vector<std::string> runinputs(const RunSettings &settings) {
  std::vector<std::string> files{settings.wikifile};
  for (const char *table : tablefilenames) files.push_back(settings.programdirectory + table);
  files.push_back(settings.programdirectory + namestablename);
  files.push_back(programpath());
  return files;
}

// A run must never write one of its files over another, however the names
// are spelled or linked: output is compared with every other file of the run.
bool iscolliding(std::size_t output, const std::vector<std::string> &files) {
  for (std::size_t i = 0; i < files.size(); ++i)
    if (i != output && issamefile(files[output], files[i])) return true;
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

void guardmemory() {
  memorythread = std::this_thread::get_id();
  std::set_new_handler(memorystop);
}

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
  guardmemory();
  console.hook.beforestop = stopping;
  console.hook.context = &run;
  banner(console);
  // An empty dic-file would give the temporary file the name ".tmp".
  if (arguments.size() < 3 || arguments[2].empty()) {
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

  std::vector<std::string> files = runinputs(settings);
  std::size_t tempfile = files.size();
  files.push_back(settings.tempname);
  files.push_back(settings.dictionaryname);
  if (settings.split) {
    files.push_back(splitname(settings.dictionaryname, settings.markerposition, 'j', 'r'));
    files.push_back(splitname(settings.dictionaryname, settings.markerposition, 's', 'z'));
  }
  if (iscolliding(tempfile, files)) stop(console, exittempfile, "Could not create temp file: " + settings.tempname);
  for (std::size_t i = tempfile + 1; i < files.size(); ++i)
    if (iscolliding(i, files)) stop(console, exitdicfile, "Could not create dic-file: " + files[i]);

  // The temporary file's lock is the run's hold on its dictionary: a second
  // run on the same dic-file stops here, before it changes either file, and
  // the lock lasts until this run has ended.
  TempStore &temp = run.store.temp;
  temp.name = settings.tempname;
  bool busy = false;
  if (!openowned(temp.file, settings.tempname, busy)) {
    std::string why = lastreason();
    if (busy)
      stop(console, exitdicfile,
           "Could not create dic-file: " + settings.dictionaryname + " is being written by another run");
    stop(console, exittempfile, "Could not create temp file: " + settings.tempname, settings.tempname, why);
  }
  // Only a test: an existing dictionary keeps its content until the writing
  // pass puts a complete one in its place.
  if (std::string why = preparefile(pathof(settings.dictionaryname)); !why.empty())
    stop(console, exitdicfile, "Could not create dic-file: " + settings.dictionaryname, settings.dictionaryname, why);
  if (!storereserve(run.store)) outofmemory(console);

  std::string converting = "converting " + settings.wikifile + " to " + settings.dictionaryname;
  if (converting.size() > stringlimit) converting.resize(stringlimit);
  line(console, converting);
  if (settings.quiet) line(console, "[almost quiet]");
  if (settings.clean) line(console, "[clean text, articles only]");
  line(console, "");
  line(console, "loading character tables...");
  line(console, "");

  std::string mapname = settings.programdirectory + utf8tablename;
  if (std::string why = loadtables(console, run.tables, settings.programdirectory); !why.empty())
    stop(console, exitfailure, "Could not read utf8.lxt: " + mapname, mapname, why);
  if (settings.clean) cleanload(run.clean.names, settings.programdirectory);

  run.pass.quiet = settings.quiet;
  run.pass.clean = settings.clean;
  conversionpass(run);

  // A dictionary made from an incomplete temporary file lacks texts: it goes
  // beside the existing one, which stays as it was.
  WriterSettings writer{settings.dictionaryname, settings.markerposition, settings.split};
  if (temp.failed) {
    writer.dictionaryname += partialsuffix;
    line(console, "temp file incomplete: the dictionary goes to " + writer.dictionaryname);
  }
  writingpass(console, run.store, run.topics, writer);

  statistics(run);
  run.store.entrybuffer.reset();
  run.store.piecebuffer.reset();

  int code = run.pass.ioerror ? exitfailure : exitok;
  std::string failed, why;
  if (!savemap(run.tables, settings.programdirectory, failed, &why)) {
    conwrite(console, "Could not write utf8.lxt: " + failed);
    conline(console);
    code = exitfailure;
  }
  conflush(console);
  if (!why.empty()) conreason(console, failed, why);
  // The other runs on this dic-file may start now.
  closefile(temp.file);
  console.hook = StopHook{};
  memoryconsole = nullptr;
  std::set_new_handler(nullptr);
  return code;
}
