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
  // The articles before the stop are stored, as one thread would have stored them.
  passdrain(run.pass);
  TempStore &temp = run.store.temp;
  if (isopen(temp.file)) {
    tempflush(temp);
    tempsettle(temp);
    closefile(temp.file);
  }
  sourceclose(run.window.source);
}

std::string cut(std::string text) {
  if (text.size() > stringlimit) text.resize(stringlimit);
  return text;
}

void line(Console &console, std::string_view text) {
  conwrite(console, text);
  conline(console);
}

constexpr const char *versiontext = "Lexiform 0.07";

// The part of the processors kept for converting articles before the XML
// parsers take their workers: parsing an export costs about twice what
// converting its articles does.
constexpr int conversionshare = 3;

void banner(Console &console) {
  line(console, versiontext);
  line(console, "turns wiki dumps into PDIC dictionaries");
}

void usage(Console &console) {
  line(console, "Syntax: Lexiform <wiki-file> <dic-file> [-quiet] [-split]");
  line(console, "");
  line(console, "-split will split the output file between the letters I/J and R/S.");
  line(console, "");
  line(console, "Make sure to have enough free disk space!");
}

// What --help prints: the usage text above tells too little to a user of an
// installed program, and a request for help is no usage error.
void help(Console &console, const TablePlaces &places) {
  const char *const text[] = {
      "Usage: lexiform <wiki-file> <dic-file> [quiet] [split] [clean]",
      "       lexiform --help | --version",
      "Turns a wiki dump (an XML export or an SQL dump, plain, gzip or bzip2) into a",
      "dictionary for PDIC, one line per entry: headword /// plain text.",
      "",
      "  wiki-file      the dump to read; - reads standard input",
      "  dic-file       the dictionary to write; <dic-file>.tmp is written beside it",
      "  quiet          no status lines while the dump is converted",
      "  split          three files by first letter: <name>_a-i.<ext>,",
      "                 <name>_j-r.<ext> and <name>_s-z.<ext>",
      "  clean          articles only, their markup made readable text",
      "  -h, --help     this text",
      "  -V, --version  the version",
      "Option words count anywhere after the dic-file, in any case (-quiet, /QUIET).",
      "",
      "Tables (utf8.lxt, html.lxt, table.lxt, htmlesc.lxt, names.lxt, templates.lxt) are read from",
      "the program's folder, and utf8.lxt is written back there. When that folder",
      "holds none, they come from ../share/lexiform/ beside it, and utf8.lxt is kept",
      "in $XDG_DATA_HOME/lexiform/ (~/.local/share/lexiform/).",
  };
  for (const char *row : text) line(console, row);
  line(console, "This program's tables: " + places.folder);
  line(console, "Its utf8.lxt: " + places.mapname);
  const char *const codes[] = {
      "",
      "Exit codes:",
      "  0    the dictionary was written",
      "  100  usage error, or the dump has no data or ends inside a record",
      "  101  the dump cannot be opened or read: damaged packing, malformed XML",
      "  102  the temporary file cannot be created or read back",
      "  103  a dictionary file cannot be created or written",
      "  104  the run finished, but a read or write failed, or utf8.lxt was not saved",
      "  203  out of memory",
  };
  for (const char *row : codes) line(console, row);
}

bool isword(const std::string &argument, const char *shortform, const char *longform) {
  return argument == shortform || argument == longform;
}

// The files a run reads besides its dump: its tables and its own executable.
std::vector<std::string> runinputs(const RunSettings &settings) {
  const TablePlaces &tables = settings.tables;
  std::vector<std::string> files{settings.wikifile};
  for (const char *table : tablefilenames) files.push_back(tables.folder + table);
  files.push_back(tables.folder + namestablename);
  files.push_back(tables.folder + templatestablename);
  files.push_back(tables.mapname);
  if (tables.installed()) files.push_back(tables.sharedmapname);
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

// The stops of the writing pass, made while its files are as the failure left them.
[[noreturn]] void writestop(Console &console, const WriteError &error) {
  switch (error.kind) {
    case WriteError::Kind::create:
      stop(console, exitdicfile, "Could not create dic-file: " + error.name, error.name, error.reason);
    case WriteError::Kind::write:
      stop(console, exitdicfile, "Could not write dic-file: " + error.name, error.name, error.reason);
    case WriteError::Kind::readtemp:
      break;
  }
  stop(console, exittempfile, "Could not read temp file: " + error.name);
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
  // The marker goes into the file's own name, never into a folder's: before
  // its first dot, or in front of a name without one.
#ifdef _WIN32
  std::size_t start = dicargument.find_last_of("/\\");
  // "C:dict.txt" names a file in the current folder of drive C.
  if (start == std::string::npos && dicargument.size() >= 2 && dicargument[1] == ':') start = 1;
#else
  std::size_t start = dicargument.rfind('/');
#endif
  start = start == std::string::npos ? 0 : start + 1;
  std::size_t dot = dicargument.find('.', start);
  if (dot == std::string::npos) dot = start;
  name = dicargument.substr(0, dot) + "_a-i" + dicargument.substr(dot);
  marker = static_cast<std::int64_t>(dot) + 2;
}

int runlexiform(Run &run, const std::vector<std::string> &arguments, const std::string &programdirectory) {
  Console &console = run.console;
  memoryconsole = &console;
  guardmemory();
  console.hook.beforestop = stopping;
  console.hook.context = &run;
  RunSettings &settings = run.settings;
  settings.programdirectory = programdirectory;
  settings.tables = tableplaces(programdirectory);
  if (arguments.size() >= 2 && isword(arguments[1], "-h", "--help")) {
    help(console, settings.tables);
    conflush(console);
    return exitok;
  }
  if (arguments.size() >= 2 && isword(arguments[1], "-V", "--version")) {
    line(console, versiontext);
    conflush(console);
    return exitok;
  }
  banner(console);
  // An empty dic-file would give the temporary file the name ".tmp".
  if (arguments.size() < 3 || arguments[2].empty()) {
    usage(console);
    conflush(console);
    return exitsyntax;
  }
  settings.wikifile = arguments[1];
  settings.dicargument = arguments[2];
  settings.tempname = settings.dicargument + ".tmp";
  budgetinit(run.threads, usableprocessors());
  // The conversion's share, before the input layers take theirs (a bzip2
  // dump sets its own); it gets what they leave as well.
  budgetkeep(run.threads, run.threads.processors / conversionshare);
  if (!sourceopen(run.window.source, console, settings.wikifile, run.tuning, &run.threads))
    stop(console, exitwikifile, "Could not open wiki-file: " + settings.wikifile);
  if (isfailure(run.window.source.error)) inputstop(run, run.window.source.error);

  Options options = findoptions(arguments);
  settings.quiet = options.quiet;
  settings.split = options.split;
  settings.clean = options.clean;
  dictionaryname(settings.dicargument, settings.split, settings.dictionaryname, settings.markerposition);

  std::vector<std::string> files = runinputs(settings);
  std::size_t tempfile = files.size();
  files.push_back(settings.tempname);
  files.push_back(settings.dictionaryname);
  if (settings.split) {
    files.push_back(splitname(settings.dictionaryname, settings.markerposition, 'j', 'r'));
    files.push_back(splitname(settings.dictionaryname, settings.markerposition, 's', 'z'));
  }
  // Where a dictionary goes when the temporary file loses data.
  for (std::size_t i = tempfile + 1, dictionaries = files.size(); i < dictionaries; ++i)
    files.push_back(files[i] + partialsuffix);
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

  line(console, cut("converting " + settings.wikifile + " to " + settings.dictionaryname));
  if (settings.quiet) line(console, "[almost quiet]");
  if (settings.clean) line(console, "[clean text, articles only]");
  if (settings.tables.installed()) {
    line(console, cut("tables from " + settings.tables.folder));
    line(console, cut("utf8.lxt kept in " + pathof(settings.tables.mapname).parent_path().string() + "/"));
  }
  line(console, "");
  line(console, "loading character tables...");
  line(console, "");

  std::string mapname = mapsource(settings.tables);
  if (std::string why = loadtables(console, run.tables, settings.tables); !why.empty())
    stop(console, exitfailure, "Could not read utf8.lxt: " + mapname, mapname, why);
  if (settings.clean) {
    cleanload(run.clean.names, settings.tables.folder);
    templateload(run.clean.templates, settings.tables.folder);
  }

  conversionpass(run);

  // A dictionary made from an incomplete temporary file lacks texts: it goes
  // beside the existing one, which stays as it was.
  WriterSettings writer{settings.dictionaryname, settings.markerposition, settings.split,
                        run.tuning.feeding ? &run.threads : nullptr, writestop};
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
  if (!savemap(run.tables, settings.tables, failed, &why)) {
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
