#include "converter/driver/articles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "converter/base/widescan.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

// What must still be free after a worker is made: its thread's stack and the
// texts on their way, with room to spare.
constexpr std::size_t articleheadroom = std::size_t{96} << 20;

// Whether the process's address space has a limit (ulimit -v), which a
// worker's memory could use up.
bool islimitedmemory() {
#ifdef _WIN32
  return false;
#else
  rlimit limit{};
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
#endif
}

// Sets the job's start depth to the depth it likely starts at, after
// counting its braces for the jobs behind it.
void guessdepth(ArticleWork &articles, WorkItem<ArticleJob> &item) {
  ArticleJob &job = item.job;
  std::int64_t balance = 0;
  for (std::size_t i = 0; i < job.count; ++i) {
    const ArticleText &text = job.texts[i];
    balance += widebalance(text.field.data() + 1, text.fieldsize - 3, '{', '}');
  }
  std::lock_guard<std::mutex> hold(articles.work.lock);
  job.balance = balance;
  job.counted = true;
  std::int64_t depth = articles.committed;
  for (const WorkPointer<ArticleJob> &ahead : articles.work.queue) {
    if (ahead.get() == &item) break;
    depth += jobchange(*ahead);
  }
  job.startdepth = depth;
}

// The workers' copies of the tables, made side by side: a copy's first touch
// of its memory costs about as much as the copying, a millisecond each, which
// the pass would otherwise wait for once per worker.  A copy that finds no
// memory, or no thread to be made on, means one worker fewer.
void makeworkers(std::vector<std::unique_ptr<ArticleWorker>> &workers, int count, const Tables &tables,
                 const CleanState &names, bool cleanmode) {
  workers.resize(static_cast<std::size_t>(count));
  auto make = [&](std::size_t i) {
    try {
      workers[i] = std::make_unique<ArticleWorker>(tables, names, cleanmode);
    } catch (const std::bad_alloc &) {
    }
  };
  std::vector<std::thread> copiers;
  copiers.reserve(workers.size());
  for (std::size_t i = 1; i < workers.size(); ++i) {
    try {
      copiers.emplace_back(make, i);
    } catch (const std::system_error &) {
      make(i);
    }
  }
  make(0);
  for (std::thread &copier : copiers) copier.join();
  std::erase(workers, nullptr);
}

// A job converted as a worker converts it, on the worker's tables.
void articlework(ArticleWork &articles, ArticleWorker &worker, WorkItem<ArticleJob> &item) {
  try {
    if (articles.depthmatters) guessdepth(articles, item);
    articleconvert(worker.converter, item.job, articles.clauseends);
  } catch (const std::bad_alloc &) {
    item.job.nomemory = true;
  }
}

}  // namespace

std::int64_t jobchange(const WorkItem<ArticleJob> &item) {
  const ArticleJob &job = item.job;
  if (item.state == JobState::done) return job.texts[job.count - 1].enddepth - job.startdepth;
  return job.counted ? job.balance : 0;
}

ArticleConverter::ArticleConverter(Tables &tables, const CleanState &names, bool mode)
    : clean(names), markup(markupfor(window, tables, *text, mode ? &clean : nullptr)) {}

ArticleWorker::ArticleWorker(const Tables &run, const CleanState &names, bool mode)
    : tables(run), converter(tables, names, mode) {
  tables.utf8map.deferred = &deferred;
}

void articlerun(ArticleConverter &converter, ArticleText &job) {
  TextState &state = *converter.text;
  spanadopt(converter.window, job.field, job.fieldsize);
  state.bracedepth = job.startdepth;
  state.maxdepth = job.startdepth;
  state.redirectcount = 0;
  textreset(state.buffer);
  if (converter.markup.clean) {
    converter.clean.hastarget = job.hastarget;
    converter.clean.target = job.target;
  }
  convertarticle(converter.markup);
  // The window's buffer goes back to the text, which may be converted again.
  spanreturn(converter.window, job.field);
  job.enddepth = state.bracedepth;
  job.maxdepth = state.maxdepth;
  job.redirects = state.redirectcount;
}

void articleconvert(ArticleConverter &converter, ArticleJob &job, const std::vector<std::string> *clauseends) {
  std::int64_t depth = job.startdepth;
  const TextBuffer &buffer = converter.text->buffer;
  Utf8Map &map = converter.markup.tables.utf8map;
  job.laid.clear();
  for (std::size_t i = 0; i < job.count; ++i) {
    ArticleText &text = job.texts[i];
    text.startdepth = depth;
    articlerun(converter, text);
    text.registered.clear();
    if (map.deferred) {
      text.registered.swap(*map.deferred);
      for (std::uint32_t code : text.registered) map.registered[code] = false;
    }
    // Valid as long as the text is: a text converted again is cut and laid out again.
    storecuts(text.cuts, textview(buffer), {buffer.continued.get(), clauseends});
    laypieces(job.laid, textview(buffer), text.cuts);
    text.laidend = job.laid.size();
    depth = text.enddepth;
  }
}

int articlestart(ArticleWork &articles, ThreadBudget *budget, int want, const Tables &tables,
                 const CleanState &names, bool cleanmode) {
  if (want <= 0) return 0;
  ++want;  // the pass's own
  // The copies are made here, while nothing else touches the tables.  Where
  // memory is short, fewer workers, then none: the pass converts on its own
  // thread, and what the run needs besides its workers (their threads'
  // stacks, the texts on their way, the store) must still fit.
  if (islimitedmemory()) {
    try {
      for (int i = 0; i < want; ++i) {
        articles.workers.push_back(std::make_unique<ArticleWorker>(tables, names, cleanmode));
        void *room = std::malloc(articleheadroom);
        if (!room) {
          articles.workers.pop_back();
          break;
        }
        std::free(room);
      }
    } catch (const std::bad_alloc &) {
    }
  } else {
    makeworkers(articles.workers, want, tables, names, cleanmode);
  }
  // One more for the pass, which converts a job rather than wait for one.
  if (articles.workers.size() > 1) {
    articles.helper = std::move(articles.workers.back());
    articles.workers.pop_back();
  }
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  ArticleWork *work = &articles;
  articles.threads = workstart(articles.work, budget, static_cast<int>(articles.workers.size()),
                               [work, next, mine = static_cast<ArticleWorker *>(nullptr)](
                                   WorkItem<ArticleJob> &item) mutable {
                                 if (!mine) mine = work->workers[next->fetch_add(1)].get();
                                 articlework(*work, *mine, item);
                               });
  return articles.threads;
}

bool articlehelp(ArticleWork &articles, std::unique_lock<std::mutex> &hold) {
  if (!articles.helper) return false;
  WorkPointer<ArticleJob> item = workclaim(articles.work);
  if (!item) return false;
  item->state = JobState::running;
  hold.unlock();
  articlework(articles, *articles.helper, *item);
  hold.lock();
  item->state = JobState::done;
  return true;
}

void articlestop(ArticleWork &articles) {
  workjoin(articles.work);
  articles.workers.clear();
  articles.helper.reset();
  articles.threads = 0;
}
