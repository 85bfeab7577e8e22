#include "converter/driver/run.h"

#include <new>

#include "converter/dictionary/store.h"
#include "converter/dictionary/topics.h"
#include "converter/dictionary/writer.h"
#include "converter/driver/console.h"
#include "converter/driver/platform.h"
#include "converter/dump/scanner.h"
#include "converter/dump/source.h"
#include "converter/markup/text.h"
#include "converter/tables/tables.h"
#include "tablefile/replace.h"

namespace {

constexpr std::size_t stringlimit = 255;
constexpr const char *tablenames[] = {"utf8.lxt", "html.lxt", "table.lxt", "htmlesc.lxt"};

void line(std::string_view text) {
  conwrite(text);
  conline();
}

void banner() {
  line("Lexiform 0.07");
  line("turns wiki dumps into PDIC dictionaries");
}

void usage() {
  line("Syntax: Lexiform <wiki-file> <dic-file> [-quiet] [-split]");
  line("");
  line("-split will split the output file between the letters I/J and R/S.");
  line("");
  line("Make sure to have enough free disk space!");
}

// A run must never write over its own input or its tables, however the two
// names are spelled.
bool collides(const std::string &output, const RunSettings &settings) {
  if (samefile(output, settings.wikifile)) return true;
  for (const char *table : tablenames)
    if (samefile(output, settings.programdirectory + table)) return true;
  return false;
}

void statistics() {
  conwrite("all done! entries: ");
  conint(pass.records);
  conline();
  conwrite("entries [PDIC]: ");
  conint(storedentries);
  conline();
  conwrite("topics: ");
  conint(topics.count);
  conline();
  conwrite("redirects: ");
  conint(redirectcount);
  conline();
  conwrite("unique entries: ");
  conint(static_cast<std::int64_t>(topics.count) - redirectcount);
  conline();
  conwrite("findtopic: ");
  conint(topics.hits);
  conwrite(" hits, ");
  conint(topics.misses);
  conwrite(" misses");
  conline();
}

}  // namespace

Options findoptions(const std::vector<std::string> &arguments) {
  std::string joined;
  for (std::size_t i = 2; i < arguments.size() && joined.size() < stringlimit; ++i) joined += arguments[i];
  if (joined.size() > stringlimit) joined.resize(stringlimit);
  for (char &c : joined)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return {joined.find("QUIET") != std::string::npos, joined.find("SPLIT") != std::string::npos};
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

int runlexiform(const std::vector<std::string> &arguments) {
  std::set_new_handler(outofmemory);
  consoleinit();
  banner();
  if (arguments.size() < 3) {
    usage();
    conflush();
    return exitsyntax;
  }
  RunSettings settings;
  settings.wikifile = arguments[1];
  settings.dicargument = arguments[2];
  settings.tempname = settings.dicargument + ".tmp";
  if (!sourceopen(settings.wikifile)) stop(exitwikifile, "Could not open wiki-file: " + settings.wikifile);

  Options options = findoptions(arguments);
  settings.quiet = options.quiet;
  settings.split = options.split;
  dictionaryname(settings.dicargument, settings.split, settings.dictionaryname, settings.markerposition);
  settings.programdirectory = programdirectory();

  if (collides(settings.tempname, settings)) stop(exittempfile, "Could not create temp file: " + settings.tempname);
  std::vector<std::string> outputs{settings.dictionaryname};
  if (settings.split) {
    outputs.push_back(splitname(settings.dictionaryname, settings.markerposition, 'j', 'r'));
    outputs.push_back(splitname(settings.dictionaryname, settings.markerposition, 's', 'z'));
  }
  for (const std::string &output : outputs)
    if (collides(output, settings)) stop(exitdicfile, "Could not create dic-file: " + output);

  tempstore.name = settings.tempname;
  if (!openwrite(tempstore.file, settings.tempname))
    stop(exittempfile, "Could not create temp file: " + settings.tempname);
  // Only a test: an existing dictionary keeps its content until the writing
  // pass puts a complete one in its place.
  if (!preparefile(pathof(settings.dictionaryname)).empty())
    stop(exitdicfile, "Could not create dic-file: " + settings.dictionaryname);

  entrybuffer = new (std::nothrow) std::uint8_t[entrybuffersize];
  piecebuffer = new (std::nothrow) std::uint8_t[entrybuffersize];
  if (!entrybuffer || !piecebuffer) outofmemory();

  std::string converting = "converting " + settings.wikifile + " to " + settings.dictionaryname;
  if (converting.size() > stringlimit) converting.resize(stringlimit);
  line(converting);
  if (settings.quiet) line("[almost quiet]");
  line("");
  line("loading character tables...");
  line("");

  loadtables(settings.programdirectory);

  topicsreset();
  storereset();
  pass.quiet = settings.quiet;
  pass.lastshown = firstshownpercent;
  conversionpass();

  WriterSettings writer{settings.dictionaryname, settings.markerposition, settings.split};
  writingpass(writer);

  statistics();
  delete[] piecebuffer;
  delete[] entrybuffer;
  piecebuffer = entrybuffer = nullptr;

  int code = pass.ioerror ? exitfailure : exitok;
  std::string failed;
  if (!savemap(settings.programdirectory, failed)) {
    conwrite("Could not write utf8.lxt: " + failed);
    conline();
    code = exitfailure;
  }
  conflush();
  return code;
}
