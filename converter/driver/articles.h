// Articles converted side by side.  The pass keeps what must be in file
// order (the records, the titles, the topic table, the store and the
// console) and hands each article's text, cut out of the window, to a job;
// workers convert the jobs, and the pass commits them in file order.
//
// The default mode carries BraceDepth from one article into the next.  A job
// is converted from the depth its first article is likely to start at, which
// its worker works out when it takes the job: the depth the last committed
// article ended on, moved by the change of each job before it, found by its
// conversion where that is done, else by its braces.  A text is converted
// again at its commit when the articles before it ended otherwise.  Clean
// mode starts every article afresh.
//
// Each worker converts with a copy of the tables of its own, so nothing is
// shared while the jobs run.  The characters a worker's conversion meets
// without a text go with the text and are registered in the run's tables at
// its commit, so a conversion made from a wrong depth registers nothing.  A
// character has the same text whether or not another article registered it
// first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/base/orderedwork.h"
#include "converter/dictionary/store.h"
#include "converter/markup/clean.h"
#include "converter/markup/text.h"

struct ArticleText {
  std::vector<std::uint8_t> field;  // the text and its "','", laid out for spanadopt
  std::int64_t fieldsize = 0;
  std::string title;
  bool hastarget = false;  // an export's <redirect> names its target
  std::string target;
  std::int64_t startdepth = 0;  // the BraceDepth it was converted from
  std::int64_t lookups = 0;     // the title lookups made before it is stored (lookupmark)
  // What the conversion gave, besides its bytes, which its job's laid bytes hold.
  std::int64_t enddepth = 0;
  std::int64_t maxdepth = 0;  // the highest depth on the way
  std::int64_t redirects = 0;
  TextCuts cuts;  // where the store cuts the text, found by the worker
  std::size_t laidend = 0;  // where its pieces' bytes end in its job's laid bytes
  // The codes a worker's conversion met without a text: registered when the
  // pass takes the conversion, dropped with one made from a wrong depth.
  std::vector<std::uint32_t> registered;
};

// Whether the text converts as it did when it starts from depth instead:
// from its own start, or from any depth at which, as from its own, it never
// comes above 0, where table keywords are looked for.
inline bool isvalidfrom(const ArticleText &text, std::int64_t depth) {
  return depth == text.startdepth || (text.maxdepth <= 0 && depth + text.maxdepth - text.startdepth <= 0);
}

// Articles that follow each other, converted one after the other by one
// worker: each starts from the depth the one before it ended on, so only the
// first one's start is a guess.  A job of many articles costs one wake-up.
struct ArticleJob {
  std::vector<ArticleText> texts;
  std::size_t count = 0;  // texts in use; the others keep their buffers
  std::size_t bytes = 0;
  std::int64_t startdepth = 0;  // the first text's
  // "{" less "}" in its texts, the guess of its depth change until it is
  // converted, once its worker counted them.
  std::int64_t balance = 0;
  bool counted = false;
  // The bytes its texts' pieces take in the TempStore, laid out by its
  // worker, so that the pass hands them to the TempStore as they are.
  std::vector<std::uint8_t> laid;
  bool nomemory = false;
};

// What converts an article from a span: a window, a text state and the clean
// state of its own, over tables that are the run's or a worker's copy.
struct ArticleConverter {
  ByteWindow window;
  // Default-initialised: its text buffer's pages are touched only as far as texts fill them.
  std::unique_ptr<TextState> text{new TextState};
  CleanState clean;
  Markup markup;  // in clean mode with the clean state above
  ArticleConverter(Tables &tables, const CleanState &names, bool cleanmode);
};

struct ArticleWorker {
  Tables tables;
  std::vector<std::uint32_t> deferred;  // what the text being converted would register
  ArticleConverter converter;
  explicit ArticleWorker(const Tables &run, const CleanState &names, bool cleanmode);
};

struct ArticleWork {
  OrderedWork<ArticleJob> work;
  std::vector<std::unique_ptr<ArticleWorker>> workers;  // one per thread, made before it starts
  std::unique_ptr<ArticleWorker> helper;                // the pass's, for articlehelp
  int threads = 0;
  const std::vector<std::string> *clauseends = nullptr;  // for the cuts, in clean mode
  bool depthmatters = false;  // a worker guesses the depth its job starts at
  // The depth the committed articles ended on, moved by the jobs taken from
  // the queue to be committed; kept by the pass under the work's lock.
  std::int64_t committed = 0;
  // A pass left by an exception (a test's stop) leaves no thread running.
  ~ArticleWork() { workjoin(work); }
};

// Converts the text from its start depth: its depths and redirects are set,
// its text stays in the converter's TextBuffer.
void articlerun(ArticleConverter &converter, ArticleText &text);
// Converts the job's texts in order, the first from the job's start depth,
// finds where each is cut and lays out its pieces' bytes in the job's.
void articleconvert(ArticleConverter &converter, ArticleJob &job,
                    const std::vector<std::string> *clauseends = nullptr);
// The depth a job in the queue changes by: as its conversion found, once
// done, else as its braces say, else not at all.  The caller holds the lock.
std::int64_t jobchange(const WorkItem<ArticleJob> &item);
// Starts up to want workers with copies of the tables; gives how many run.
int articlestart(ArticleWork &articles, ThreadBudget *budget, int want, const Tables &tables,
                 const CleanState &names, bool cleanmode);
void articlestop(ArticleWork &articles);
// Where the pass would wait for the front job: converts the first job nobody
// has taken, as a worker would, and gives true; false when there is none.
// The caller holds the work's lock, which is let go meanwhile.
bool articlehelp(ArticleWork &articles, std::unique_lock<std::mutex> &hold);
