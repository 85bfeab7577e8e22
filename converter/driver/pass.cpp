#include "converter/driver/pass.h"

#include "converter/base/stop.h"
#include "converter/dictionary/store.h"
#include "converter/driver/articles.h"
#include "converter/driver/run.h"
#include "converter/dump/scanner.h"
#include "converter/markup/clean.h"
#include "converter/markup/text.h"

namespace {

// The unit of the progress line of a wiki-file without a size.
constexpr std::int64_t bytesinmegabyte = 1000000;
// Texts waiting for their workers or their commit take at most about this
// much memory.
constexpr std::size_t articlequeuebytes = std::size_t{64} << 20;

// A refill that met input that cannot be used left the window ended there:
// the stop comes before anything the scan read after it counts.
void inputcheck(Run &run) {
  const UnpackError &error = run.window.source.error;
  if (isfailure(error)) inputstop(run, error);
}

void ioresult(Console &console, PassState &pass) {
  if (!pass.ioerror) {
    conwrite(console, "ioresult?!");
    conline(console);
  }
  pass.ioerror = true;
}

}  // namespace

void inputstop(Run &run, const UnpackError &error) {
  Console &console = run.console;
  DumpSource &source = run.window.source;
  const std::string name = source.unpack.name;
  // The input's threads go before the message: nothing of theirs may outlive the stop.
  sourceclose(source);
  if (error.nomemory) outofmemory(console);
  if (error.malformed)
    stop(console, exitwikifile,
         "Malformed XML in wiki-file: " + name + ", line " + std::to_string(error.line) + ": " + error.what);
  if (error.unsupported) stop(console, exitwikifile, "Could not read wiki-file: " + name + " (" + error.what + ")");
  if (error.unreadable) stop(console, exitwikifile, "Could not read wiki-file: " + name);
  stop(console, exitwikifile, "Damaged wiki-file: " + name + " (" + error.what + ")");
}

bool isskipped(TopicTable &topics, const std::string &title) {
  std::string_view t(title);
  return t.starts_with("Archiv:") || t.starts_with("Archive:") || t == "Datei-Logbuch" || t == "Loesch-Logbuch" ||
         findtopic(topics, t) != 0;
}

// What the pass keeps while articles are converted side by side.
struct Committing {
  Run &run;
  ArticleWork &articles;
  ArticleConverter &own;  // the pass's own, on the run's tables
  CutHints hints;         // the clean mode's clause ends; the marks are each text's
  int threads = 0;
  ArticleJob filling;              // the articles cut out since the last job went
  DeferredLookups lookups;         // made ahead of the stores, counted in their order
  std::vector<ArticleJob> spares;  // committed jobs, whose buffers the next ones reuse
};

namespace {

// Stores a text after counting the title lookups made before it; the store's
// own lookups count at once, as the text's place in the dump has come.  The
// cuts a worker found are taken as they are, and the bytes it laid out at
// them are written by the commit; without cuts, the text is cut here.
void storecounted(Committing &c, std::string_view bytes, const std::string &title, std::int64_t lookups,
                  const CutHints &hints, const TextCuts *cuts = nullptr) {
  TopicTable &topics = c.run.topics;
  countlookups(topics, c.lookups, lookups);
  topics.deferred = nullptr;
  if (cuts) {
    storepieces(c.run.store, topics, bytes, title, *cuts, true);
  } else {
    store(c.run.store, topics, c.run.console, bytes, title, true, hints);
  }
  topics.deferred = &c.lookups;
}

// Stores a converted text, whose bytes and marks, or a worker's cuts, are given.
void storetext(Committing &c, const ArticleText &text, std::string_view bytes, const std::uint64_t *marks,
               const TextCuts *cuts) {
  Run &run = c.run;
  // Its change of depth is the same from any depth it was valid from.
  run.text.bracedepth += text.enddepth - text.startdepth;
  run.text.redirectcount += text.redirects;
  CutHints hints = c.hints;
  hints.continued = marks;
  storecounted(c, bytes, text.title, text.lookups, hints, cuts);
}

// The same, from the pass's own converter, where it was converted last.
void storeown(Committing &c, const ArticleText &text) {
  const TextBuffer &buffer = c.own.text->buffer;
  storetext(c, text, textview(buffer), buffer.continued.get(), nullptr);
}

// Stores the converted texts in order, with the bytes their worker laid
// out, converting one again first when it started from a depth the articles
// before it did not end on.  The laid bytes go to the TempStore as they are,
// in one block where no text was converted again.
void commit(Committing &c, ArticleJob &job) {
  Run &run = c.run;
  TempStore &temp = run.store.temp;
  if (job.nomemory) outofmemory(run.console);
  tempflush(temp);
  std::size_t from = 0, to = 0;  // the laid bytes of the texts stored since the last write
  for (std::size_t i = 0; i < job.count; ++i) {
    ArticleText &text = job.texts[i];
    if (c.articles.depthmatters && !isvalidfrom(text, run.text.bracedepth)) {
      templaid(temp, job.laid, from, to);
      from = to = text.laidend;
      text.startdepth = run.text.bracedepth;
      articlerun(c.own, text);
      storeown(c, text);
      tempflush(temp);
    } else {
      for (std::uint32_t code : text.registered) mapslot(run.tables, code);
      // Its bytes are those laid out; only the cuts are read.
      storetext(c, text, {}, nullptr, &text.cuts);
      to = text.laidend;
    }
  }
  templaid(temp, job.laid, from, to);
  job.count = 0;
  job.bytes = 0;
  job.counted = false;
  c.spares.push_back(std::move(job));
}

// Commits the jobs at the front that are done; with wait, waits for the
// front one first; with all, for every job.
void commitdone(Committing &c, bool wait, bool all) {
  OrderedWork<ArticleJob> &work = c.articles.work;
  std::unique_lock<std::mutex> hold(work.lock);
  while (!work.queue.empty()) {
    WorkPointer<ArticleJob> front = work.queue.front();
    if (front->state != JobState::done) {
      if (!wait && !all) return;
      if (articlehelp(c.articles, hold)) continue;
      work.readerwake.wait(hold, [&] { return front->state == JobState::done; });
    }
    // The workers that guess meanwhile count it as committed.
    c.articles.committed += jobchange(*front);
    workpop(work);
    wait = false;
    hold.unlock();
    commit(c, front->job);
    hold.lock();
    c.articles.committed = c.run.text.bracedepth;
  }
}

// Hands the articles cut out so far to a worker, or converts them here.
void send(Committing &c) {
  ArticleJob &job = c.filling;
  if (job.count == 0) return;
  if (c.threads == 0) {
    // One thread: each text is stored straight from the converter.
    for (std::size_t i = 0; i < job.count; ++i) {
      ArticleText &text = job.texts[i];
      text.startdepth = c.run.text.bracedepth;
      articlerun(c.own, text);
      storeown(c, text);
    }
    job.count = 0;
    job.bytes = 0;
    return;
  }
  ArticleJob next;
  if (!c.spares.empty()) {
    next = std::move(c.spares.back());
    c.spares.pop_back();
  }
  // Its worker sets the start depth where it matters.
  job.startdepth = 0;
  std::unique_lock<std::mutex> hold(c.articles.work.lock);
  std::size_t weight = job.bytes;
  workput(c.articles.work, std::move(job), true, weight);
  c.filling = std::move(next);
  bool full = workfull(c.articles.work);
  hold.unlock();
  commitdone(c, full, false);
}

// Every article cut out so far is stored.
void drain(Committing &c) {
  send(c);
  commitdone(c, true, true);
}

// The lookups after the last stored text count last.
void finishlookups(Committing &c) {
  countlookups(c.run.topics, c.lookups, lookupmark(c.lookups));
  c.run.topics.deferred = nullptr;
}

}  // namespace

void passdrain(PassState &pass) {
  if (!pass.committing) return;
  drain(*pass.committing);
  finishlookups(*pass.committing);
}

void conversionpass(Run &run) {
  Console &console = run.console;
  PassState &pass = run.pass;
  const Tuning &tuning = run.tuning;
  const bool quiet = run.settings.quiet, clean = run.settings.clean;
  DumpWindow &w = run.window;
  w.quiet = quiet;
  // Status texts reach only a terminal; elsewhere they are not even made.
  bool status = !quiet && console.terminal;
  bool found = windowsetup(w, tuning);
  inputcheck(run);
  if (!found) stop(console, exitsyntax, "PANIC:  start of data not found?!?");
  // A plain dump's next bytes are read while the window's are scanned.
  if (tuning.feeding && !isxml(w.source)) windowreadahead(w, &run.threads);
  if (clean)
    for (const ExportNamespace &space : sourcenamespaces(w.source)) cleannamespace(run.clean.names, space.key, space.name);
  // Without a size the progress line counts megabytes read, from 0 on.
  bool sized = issized(w);
  if (!sized) pass.lastshown = -1;
  Markup markup = markupfor(w, run.tables, run.text, clean ? &run.clean : nullptr);
  // Clean entries of texts without blanks (Japanese, Chinese) are cut after a clause.
  std::vector<std::string> clauseends = clean ? clauseendtexts(run.tables) : std::vector<std::string>();
  CutHints hints{run.text.buffer.continued.get(), clean ? &clauseends : nullptr};

  // The converting threads: what the budget leaves once the input layers took theirs.
  ArticleWork articles;
  articles.clauseends = clean ? &clauseends : nullptr;
  articles.depthmatters = !clean && !run.tables.keywords.keywords.empty();
  budgetrelease(run.threads);
  int want = tuning.workers >= 0 ? tuning.workers : threadsleft(run.threads);
  int threads = articlestart(articles, tuning.workers >= 0 ? nullptr : &run.threads, want, run.tables, run.clean,
                             clean);
  articles.work.limit = static_cast<std::size_t>(2 * threads + 2);
  articles.work.weightlimit = articlequeuebytes;
  ArticleConverter own(run.tables, run.clean, clean);
  Committing c{run, articles, own, {nullptr, clean ? &clauseends : nullptr}, threads, {}, {}, {}};
  pass.committing = &c;
  run.topics.deferred = &c.lookups;
  // The temporary file's blocks are written beside the pass; a pass left by
  // an exception has them all written before the writer goes.
  BlockWriter tempwriter;
  struct Settling {
    TempStore &temp;
    ~Settling() { tempsettle(temp); }
  } settling{run.store.temp};
  if (tuning.feeding) tempwritestart(run.store.temp, tempwriter, &run.threads);

  std::string &title = pass.title;
  // The facts that came with a record, asked by its number in the window's order.
  RecordFacts facts;
  while (!isexhausted(w)) {
    if (sized) {
      conprogress(console, pass.lastshown, windowpercent(w), "% done   ");
    } else {
      auto megabytes = static_cast<std::int32_t>(windowbytesread(w) / bytesinmegabyte);
      conprogress(console, pass.lastshown, megabytes, " MB read   ");
    }
    if (status) constatus(console, "parsing for keyword..." + std::string(26, ' '));
    recordstartscan(w);
    inputcheck(run);
    if (isatend(w)) {
      recordendscan(w);
      continue;
    }
    ++pass.records;
    bool hasfacts = sourcefacts(w.source, pass.records, facts);
    if (status) constatus(console, "found keyword #" + std::to_string(pass.records) + std::string(42, ' '));
    title.clear();
    // Talk, user and project pages of an SQL dump are no articles; an export
    // gives records of the main namespace only.
    bool article = !clean || namespacescan(w) <= 0;
    titlestartscan(w);
    inputcheck(run);
    advance(w, 1);
    if (isatend(w)) stop(console, exitsyntax, "PANIC:  keyword end not found?!?");
    titlescan(w, run.tables, title, isxml(w.source));
    inputcheck(run);
    trimtitle(title);
    if (!article || isskipped(run.topics, title)) {
      if (status) constatus(console, "skipping: " + titledisplay(title));
      skippedtextscan(w);
      recordendscan(w);
      inputcheck(run);
      continue;
    }
    addtopic(run.topics, title);
    if (status)
      constatus(console, "  formatting data for #" + std::to_string(pass.records) + ": " + titledisplay(title));
    advance(w, 3);
    ArticleJob &job = c.filling;
    if (job.texts.size() == job.count) job.texts.emplace_back();
    ArticleText &text = job.texts[job.count];
    text.hastarget = clean && hasfacts && facts.redirect;
    if (text.hastarget) text.target = std::move(facts.target);
    // An export's record tells how long its text is.
    bool inwindow = textfieldscan(w, text.field, text.fieldsize, hasfacts ? facts.textlength : -1);
    inputcheck(run);
    if (inwindow) {
      if (status) constatus(console, "sorting articles..." + std::string(49, ' '));
      text.fieldsize += 3;
      text.title = title;
      text.lookups = lookupmark(c.lookups);
      ++job.count;
      job.bytes += static_cast<std::size_t>(text.fieldsize) + windowtail;
      if (job.bytes >= tuning.jobbytes || c.threads == 0) send(c);
    } else {
      // A text longer than the window, or one the dump ends in, is converted
      // on the window itself, after the articles before it.
      run.clean.hastarget = text.hastarget;
      run.clean.target = text.target;
      drain(c);
      textreset(run.text.buffer);
      convertarticle(markup);
      if (articles.depthmatters && c.threads > 0) {
        std::lock_guard<std::mutex> hold(articles.work.lock);
        articles.committed = run.text.bracedepth;
      }
      inputcheck(run);
      if (isatend(w)) stop(console, exitsyntax, "PANIC:  entry end not found?!?");
      if (status) constatus(console, "sorting articles..." + std::string(49, ' '));
      storecounted(c, textview(run.text.buffer), title, lookupmark(c.lookups), hints);
    }
    recordendscan(w);
    inputcheck(run);
  }
  drain(c);
  finishlookups(c);
  pass.committing = nullptr;
  articlestop(articles);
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
  tempsettle(temp);
  if (!writeskept(temp.file)) temp.failed = true;
  if (w.source.failed || temp.failed) ioresult(console, pass);
  sourceclose(w.source);
}
