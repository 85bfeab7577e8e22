#include "converter/dump/scanner.h"

#include "converter/dictionary/store.h"
#include "converter/dictionary/topics.h"
#include "converter/driver/console.h"
#include "converter/dump/source.h"
#include "converter/dump/window.h"
#include "converter/markup/text.h"
#include "converter/tables/tables.h"

PassState pass;

namespace {


void appendtitle(std::string &title, std::string_view text) {
  std::size_t room = titlelimit - title.size();
  title.append(text.substr(0, room));
}

// Passes over the bytes, from the current one on, that need neither a refill
// check nor an end test and at which found(at) is false; at points at the
// current byte, so at[-1] is the byte before it.  The loops below then go on
// byte by byte as before, so every refill and every stop falls where it did.
template <typename Found>
void steadyskip(Found found) {
  const std::uint8_t *in = here();
  std::int64_t n = steadybytes(), i = 0;
  while (i < n && !found(in + i)) ++i;
  advance(i);
}

bool recordstart(const std::uint8_t *at) { return at[0] == '('; }
bool titlestart(const std::uint8_t *at) { return at[0] == '\'' && at[-1] == ','; }
bool textend(const std::uint8_t *at) { return at[0] == '\'' && at[1] == ',' && at[2] == '\''; }
bool recordend(const std::uint8_t *at) { return at[0] == '\n' || (at[0] == ',' && at[-1] == ')' && at[1] == '('); }

void recordstartscan() {
  steadyskip(recordstart);
  while (!recordstart(here()) && !atend()) {
    advance(1);
    refillcheck();
  }
}

void titlestartscan() {
  steadyskip(titlestart);
  while (!titlestart(here()) && !atend()) {
    advance(1);
    refillcheck();
  }
}

void skippedtextscan() {
  advance(3);
  steadyskip(textend);
  while (!textend(here()) && !atend()) {
    refillcheck();
    advance(1);
  }
}

void recordendscan() {
  steadyskip(recordend);
  while (!recordend(here()) && !atend()) {
    advance(1);
    refillcheck();
  }
}

}  // namespace

void titlescan(std::string &title) {
  for (;;) {
    if (textend(here()) || atend()) return;
    refillcheck();
    std::uint8_t b = cur();
    if (b == '\\' && ahead(1) == '\\') {
      // A doubled backslash is one pair taken whole, so its second backslash
      // can never start an escape (a title ending in a backslash would
      // otherwise run on into the article text).
      appendtitle(title, "\\\\");
      advance(2);
      continue;
    }
    if (b == '\\' && ahead(1) == '\'') {
      for (int more = 0; more < 2 && ahead(2) == '\\' && ahead(3) == '\''; ++more) advance(2);
      advance(1);
      b = cur();
    } else if (b == '\\' && ahead(1) == '"') {
      advance(1);
      b = cur();
    }
    if (b == '_') {
      appendtitle(title, " ");
    } else if (b >= 0xC2 && b <= 0xDF) {
      appendtitle(title, mapchar(decodechar(b | (std::uint32_t(ahead(1)) << 8))));
      advance(1);
    } else if (b >= 0xE0 && b <= 0xEF) {
      appendtitle(title, mapchar(decodechar(b | (std::uint32_t(ahead(1)) << 8) | (std::uint32_t(ahead(2)) << 16))));
      advance(2);
    } else if (b >= 0xF0 && b <= 0xF4) {
      appendtitle(title, "?");
      advance(3);
    } else {
      appendtitle(title, mapchar(decodechar(b)));
    }
    advance(1);
  }
}

void trimtitle(std::string &title) {
  std::size_t lead = 0;
  while (title.size() - lead > 1 && title[lead] == ' ') ++lead;
  title.erase(0, lead);
  while (title.size() > 1 && title.back() == ' ') title.pop_back();
}

bool skiptitle(const std::string &title) {
  std::string_view t(title);
  return t.starts_with("Archiv:") || t.starts_with("Archive:") || t == "Datei-Logbuch" || t == "Loesch-Logbuch" ||
         findtopic(t) != 0;
}

void conversionpass() {
  window.quiet = pass.quiet;
  // Status texts reach only a terminal; elsewhere they are not even made.
  bool status = !pass.quiet && console.terminal;
  windowsetup();
  pass.records = 0;
  redirectcount = 0;
  storedentries = 0;
  std::string &title = pass.title;
  while (!exhausted()) {
    conprogress(pass.lastshown, windowpercent(), "% done   ");
    if (status) constatus("parsing for keyword..." + std::string(26, ' '));
    recordstartscan();
    if (atend()) {
      recordendscan();
      continue;
    }
    ++pass.records;
    if (status) constatus("found keyword #" + std::to_string(pass.records) + std::string(42, ' '));
    title.clear();
    titlestartscan();
    advance(1);
    if (atend()) stop(exitsyntax, "PANIC:  keyword end not found?!?");
    titlescan(title);
    trimtitle(title);
    if (skiptitle(title)) {
      if (status) constatus("skipping: " + titledisplay(title));
      skippedtextscan();
    } else {
      addtopic(title);
      if (status)
        constatus("  formatting data for #" + std::to_string(pass.records) + ": " + titledisplay(title));
      textreset();
      advance(3);
      convertarticle();
      if (atend()) stop(exitsyntax, "PANIC:  entry end not found?!?");
      store(title, !status);
    }
    recordendscan();
  }
  // Pages of an XML export that the reader left out are records all the same.
  pass.records += static_cast<std::int32_t>(source.skippedpages);
  conline();
  conline();
  tempflush();
  if (source.failed || tempstore.failed) {
    conwrite("ioresult?!");
    conline();
    pass.ioerror = true;
  }
  if (!closefile(tempstore.file)) {
    if (!pass.ioerror) {
      conwrite("ioresult?!");
      conline();
    }
    pass.ioerror = true;
  }
  sourceclose();
}
