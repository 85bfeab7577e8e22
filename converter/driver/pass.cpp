#include "converter/driver/pass.h"

#include "converter/base/stop.h"
#include "converter/dictionary/store.h"
#include "converter/driver/run.h"
#include "converter/dump/scanner.h"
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
  windowsetup(w);
  // Without a size the progress line counts megabytes read, from 0 on.
  bool sized = issized(w);
  if (!sized) pass.lastshown = -1;
  Markup markup = markupfor(w, run.tables, run.text);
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
    titlestartscan(w);
    advance(w, 1);
    if (isatend(w)) stop(console, exitsyntax, "PANIC:  keyword end not found?!?");
    titlescan(w, run.tables, title);
    trimtitle(title);
    if (isskipped(run.topics, title)) {
      if (status) constatus(console, "skipping: " + titledisplay(title));
      skippedtextscan(w);
    } else {
      addtopic(run.topics, title);
      if (status)
        constatus(console, "  formatting data for #" + std::to_string(pass.records) + ": " + titledisplay(title));
      textreset(run.text.buffer);
      advance(w, 3);
      convertarticle(markup);
      if (isatend(w)) stop(console, exitsyntax, "PANIC:  entry end not found?!?");
      store(run.store, run.topics, console, textview(run.text.buffer), title, !status);
    }
    recordendscan(w);
  }
  // Pages of an XML export that the reader left out are records all the same.
  pass.records += w.source.skippedpages;
  conline(console);
  conline(console);
  tempflush(run.store.temp);
  if (w.source.failed || run.store.temp.failed) ioresult(console, pass);
  if (!closefile(run.store.temp.file)) ioresult(console, pass);
  sourceclose(w.source);
}
