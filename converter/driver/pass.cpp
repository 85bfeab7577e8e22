#include "converter/driver/pass.h"

#include "converter/base/stop.h"
#include "converter/dictionary/store.h"
#include "converter/driver/run.h"
#include "converter/dump/scanner.h"
#include "converter/markup/clean.h"
#include "converter/markup/text.h"

namespace {

// The unit of the progress line of a wiki-file without a size.
constexpr std::int64_t bytesinmegabyte = 1000000;

void ioresult(Console &console, PassState &pass) {
  if (!pass.ioerror) {
    conwrite(console, "ioresult?!");
    conline(console);
  }
  pass.ioerror = true;
}

}  // namespace

bool isskipped(TopicTable &topics, const std::string &title) {
  std::string_view t(title);
  return t.starts_with("Archiv:") || t.starts_with("Archive:") || t == "Datei-Logbuch" || t == "Loesch-Logbuch" ||
         findtopic(topics, t) != 0;
}

void conversionpass(Run &run) {
  Console &console = run.console;
  PassState &pass = run.pass;
  DumpWindow &w = run.window;
  w.quiet = pass.quiet;
  // Status texts reach only a terminal; elsewhere they are not even made.
  bool status = !pass.quiet && console.terminal;
  ExportReader *reader = pass.clean ? w.source.reader : nullptr;
  if (reader) exportkeepredirects(*reader);
  windowsetup(w);
  // The export's <siteinfo> comes before its first page, so it has been read.
  if (reader)
    for (const ExportNamespace &space : exportnamespaces(*reader)) cleannamespace(run.clean.names, space.key, space.name);
  // Without a size the progress line counts megabytes read, from 0 on.
  bool sized = issized(w);
  if (!sized) pass.lastshown = -1;
  Markup markup = markupfor(w, run.tables, run.text, pass.clean);
  // Clean entries of texts without blanks (Japanese, Chinese) are cut after a clause.
  std::vector<std::string> clauseends = pass.clean ? clauseendtexts(run.tables) : std::vector<std::string>();
  CutHints hints{run.text.buffer.continued.get(), pass.clean ? &clauseends : nullptr};
  std::string &title = pass.title;
  while (!isexhausted(w)) {
    if (sized) {
      conprogress(console, pass.lastshown, windowpercent(w), "% done   ");
    } else {
      auto megabytes = static_cast<std::int32_t>(windowbytesread(w) / bytesinmegabyte);
      conprogress(console, pass.lastshown, megabytes, " MB read   ");
    }
    if (status) constatus(console, "parsing for keyword..." + std::string(26, ' '));
    recordstartscan(w);
    if (isatend(w)) {
      recordendscan(w);
      continue;
    }
    ++pass.records;
    if (status) constatus(console, "found keyword #" + std::to_string(pass.records) + std::string(42, ' '));
    title.clear();
    // Talk, user and project pages of an SQL dump are no articles; an export
    // gives records of the main namespace only.
    bool article = !pass.clean || namespacescan(w) <= 0;
    titlestartscan(w);
    advance(w, 1);
    if (isatend(w)) stop(console, exitsyntax, "PANIC:  keyword end not found?!?");
    titlescan(w, run.tables, title, isxml(w.source));
    trimtitle(title);
    if (!article || isskipped(run.topics, title)) {
      if (status) constatus(console, "skipping: " + titledisplay(title));
      skippedtextscan(w);
    } else {
      addtopic(run.topics, title);
      if (status)
        constatus(console, "  formatting data for #" + std::to_string(pass.records) + ": " + titledisplay(title));
      textreset(run.text.buffer);
      advance(w, 3);
      if (pass.clean) {
        run.clean.hastarget = reader && exportredirect(*reader, offsetnow(w), run.clean.target);
        convertclean(markup, run.clean);
      } else {
        convertarticle(markup);
      }
      if (isatend(w)) stop(console, exitsyntax, "PANIC:  entry end not found?!?");
      store(run.store, run.topics, console, textview(run.text.buffer), title, !status, hints);
    }
    recordendscan(w);
  }
  // Pages of an XML export that the reader left out are records all the same.
  pass.records += w.source.skippedpages;
  conline(console);
  conline(console);
  if (isonestream(w.source)) {
    conwrite(console, "bzip2 data in one stream: decompressed on one core");
    conline(console);
  }
  if (istrailing(w.source)) {
    conwrite(console, "Trailing bytes after the compressed data ignored");
    conline(console);
  }
  // The temporary file stays open: the writing pass reads it back through the
  // same descriptor, and its lock holds the dic-file until the run ends.
  TempStore &temp = run.store.temp;
  tempflush(temp);
  if (!writeskept(temp.file)) temp.failed = true;
  if (w.source.failed || temp.failed) ioresult(console, pass);
  sourceclose(w.source);
}
