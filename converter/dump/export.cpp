#include "converter/dump/export.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "converter/base/orderedwork.h"
#include "converter/base/widescan.h"
#include "converter/dump/pageparser.h"

namespace {

// Bytes read from the input at once.
constexpr std::size_t blocklength = std::size_t{1} << 18;
// A parser at a page is primed with at most this much of the export's start;
// an export whose root starts later is read by one parser (none of a wiki's does).
constexpr std::size_t openinglimit = std::size_t{1} << 16;
// More parsing threads than this gain nothing: the conversion behind them
// cannot take their records any faster.
constexpr int workerlimit = 16;

// Malformed XML in packed input may be damage the decompressor has not seen
// yet (a bzip2 block is checked at its end): the input is read on this far
// for it before the XML is blamed.
constexpr std::int64_t damagereach = std::int64_t{64} << 20;

constexpr std::string_view pagetag = "<page";

struct Piece {
  std::string xml;
  bool atpage = false;  // begins with a page's start tag
  bool last = false;    // ends the export
  std::int64_t filestart = 0, fileend = 0;  // the wiki-file's bytes that made it
  std::int64_t lines = 0;                    // line breaks in it
  // A piece without bytes after the last one the input gave, telling why.
  bool broken = false;
  UnpackError error;
  bool parsed = false;  // by a worker, with a parser primed with the opening
  RecordOutput output;
  PageParser *parser = nullptr;  // kept only when it did not end between two pages
  bool learnt = false;           // it met namespaces the opening does not have
  Piece() = default;
  Piece(const Piece &) = delete;
  Piece &operator=(const Piece &) = delete;
  ~Piece() { parserfree(parser); }
};

using PiecePointer = std::shared_ptr<Piece>;
using PieceItem = WorkItem<PiecePointer>;

// The piece being filled, as the export's bytes come.
struct Cutter {
  PiecePointer piece = std::make_shared<Piece>();
  std::int64_t xmlstart = 0;  // the export offset of its first byte
  std::size_t searched = 0;   // no page start begins before this
  bool first = true;
  // (export offset, wiki-file bytes consumed) from the piece's start on, one
  // after each block read, for the wiki-file bytes at a cut.
  std::vector<std::pair<std::int64_t, std::int64_t>> marks{{0, 0}};
};

}  // namespace

struct ExportReader {
  Unpacker *unpack = nullptr;
  ExportSettings settings;
  bool cutahead = false;  // a thread of its own reads and cuts
  ThreadBudget *budget = nullptr;  // whose feeder the cutting thread is
  std::thread cutterthread;
  // The pieces in file order: workers parse those at a page, the reading
  // thread takes them from the front.  Workers are held until the opening is
  // published, and again once it no longer fits.
  OrderedWork<PiecePointer> work;

  // Shared, under the work's lock.
  bool inputdone = false;
  bool speculating = true;  // false once the workers' opening no longer fits
  std::shared_ptr<const ExportOpening> published;
  std::int64_t parsed = 0;

  // The cutter's, on the cutting thread (or the reading thread for inflated input).
  Cutter cutter;
  std::int64_t inputconsumed = 0;

  // The reading thread's.
  PageParser *live = nullptr;  // the state after the pieces taken; null between pages
  bool between = false;        // the pieces taken end between two pages
  std::shared_ptr<const ExportOpening> opening;  // null until published
  std::string openingbytes;
  std::int64_t line = 1;  // the line of the next piece's first byte
  std::int64_t livework = 0;
  std::int64_t records = 0;
  std::int64_t skipped = 0;
  std::int64_t consumed = 0;
  std::int64_t piecestart = 0, pieceend = 0;  // wiki-file bytes of the piece being read
  RecordOutput output;    // its records
  std::size_t at = 0;     // bytes of it read
  std::size_t nextstart = 0;
  std::string head;  // the "(n" of a record, not yet read all
  std::size_t headat = 0;
  bool ended = false;
  std::vector<ExportNamespace> namespaces;
  // The facts of the records handed on whose facts have not been asked for,
  // by record number, in file order; records without facts have no entry.
  std::deque<std::pair<std::int64_t, RecordFacts>> facts;
};

namespace {

bool ispagestart(std::string_view xml, std::size_t at) {
  if (xml.substr(at, pagetag.size()) != pagetag || at + pagetag.size() >= xml.size()) return false;
  char after = xml[at + pagetag.size()];
  return after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\r';
}

// Line breaks as expat counts them: a line feed, a carriage return, or both
// in this order.  next is the byte after the bytes, 0 at the export's end.
std::int64_t linebreaks(std::string_view bytes, char next) {
  std::int64_t n = widecount(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                             static_cast<std::int64_t>(bytes.size()), '\n');
  for (std::size_t at = bytes.find('\r'); at != std::string_view::npos; at = bytes.find('\r', at + 1)) {
    char after = at + 1 < bytes.size() ? bytes[at + 1] : next;
    if (after != '\n') ++n;
  }
  return n;
}

std::int64_t interpolate(std::int64_t from, std::int64_t to, std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return to;
  return from + static_cast<std::int64_t>(static_cast<long double>(to - from) * static_cast<long double>(part) /
                                          static_cast<long double>(whole));
}

// The wiki-file bytes that made the export up to offset x of the piece being filled.
std::int64_t consumedat(const Cutter &c, std::int64_t x) {
  auto after = std::lower_bound(c.marks.begin(), c.marks.end(), x,
                                [](const auto &mark, std::int64_t offset) { return mark.first < offset; });
  if (after == c.marks.end()) return c.marks.back().second;
  if (after == c.marks.begin() || after->first == x) return after->second;
  auto before = after - 1;
  return interpolate(before->second, after->second, x - before->first, after->first - before->first);
}

void enqueue(ExportReader &r, PiecePointer piece) {
  std::lock_guard<std::mutex> hold(r.work.lock);
  bool atpage = piece->atpage;
  std::size_t weight = piece->xml.size();
  workput(r.work, std::move(piece), atpage, weight);
}

// Ends the piece being filled at cut, which leaves at least one byte after
// it unless the export ends there, and queues it.
void cutat(ExportReader &r, std::size_t cut, bool last) {
  Cutter &c = r.cutter;
  PiecePointer piece = std::move(c.piece);
  c.piece = std::make_shared<Piece>();
  c.piece->xml.reserve(std::min(r.settings.piecelength, blocklength * 4) + blocklength);
  c.piece->xml.assign(piece->xml, cut, std::string::npos);
  piece->xml.resize(cut);
  std::int64_t end = c.xmlstart + static_cast<std::int64_t>(cut);
  piece->atpage = ispagestart(piece->xml, 0) && !c.first;
  piece->last = last;
  piece->filestart = c.marks.front().second;
  piece->fileend = last ? r.inputconsumed : consumedat(c, end);
  piece->lines = linebreaks(piece->xml, c.piece->xml.empty() ? '\0' : c.piece->xml[0]);
  std::vector<std::pair<std::int64_t, std::int64_t>> marks{{end, piece->fileend}};
  for (const auto &mark : c.marks)
    if (mark.first > end) marks.push_back(mark);
  c.marks = std::move(marks);
  c.xmlstart = end;
  c.searched = 0;
  c.first = false;
  enqueue(r, std::move(piece));
}

// Takes more of the export and cuts what is complete.
void cutmore(ExportReader &r, const std::uint8_t *bytes, std::size_t count, std::int64_t consumed) {
  Cutter &c = r.cutter;
  c.piece->xml.append(reinterpret_cast<const char *>(bytes), count);
  r.inputconsumed = consumed;
  c.marks.emplace_back(c.xmlstart + static_cast<std::int64_t>(c.piece->xml.size()), consumed);
  for (;;) {
    const std::string &xml = c.piece->xml;
    // The first piece ends at the first page: the site header alone.
    std::size_t from = std::max(c.searched, c.first ? std::size_t{1} : r.settings.piecelength);
    std::size_t cut = std::string::npos, at = from;
    while ((at = xml.find(pagetag, at)) != std::string::npos) {
      if (at + pagetag.size() >= xml.size()) break;  // its next byte is still to come
      if (ispagestart(xml, at)) {
        cut = at;
        break;
      }
      ++at;
    }
    if (cut != std::string::npos && cut <= r.settings.piecelimit) {
      cutat(r, cut, false);
    } else if (xml.size() > r.settings.piecelimit) {
      cutat(r, r.settings.piecelimit, false);
    } else {
      std::size_t tail = xml.size() >= pagetag.size() ? xml.size() - pagetag.size() + 1 : 0;
      c.searched = std::max(from, at == std::string::npos ? tail : at);
      return;
    }
  }
}

void cutend(ExportReader &r) {
  cutat(r, r.cutter.piece->xml.size(), true);
  std::lock_guard<std::mutex> hold(r.work.lock);
  r.inputdone = true;
}

// The input gave no more because it is damaged or unreadable: the bytes it
// gave go first, then a piece that tells why.
void cutbroken(ExportReader &r, const UnpackError &error) {
  if (!r.cutter.piece->xml.empty()) cutat(r, r.cutter.piece->xml.size(), false);
  auto broken = std::make_shared<Piece>();
  broken->broken = true;
  broken->error = error;
  broken->filestart = broken->fileend = r.inputconsumed;
  enqueue(r, std::move(broken));
  std::lock_guard<std::mutex> hold(r.work.lock);
  r.inputdone = true;
}

// Cuts one more block of the input; false after the last.
bool cutblock(ExportReader &r, std::vector<std::uint8_t> &block, std::size_t count) {
  UnpackError error;
  std::size_t got = unpackfetch(*r.unpack, block.data(), count, error);
  std::int64_t consumed = unpackconsumed(*r.unpack);
  if (isfailure(error)) {
    if (got > 0) cutmore(r, block.data(), got, consumed);
    r.inputconsumed = consumed;
    cutbroken(r, error);
    return false;
  }
  if (got > 0) cutmore(r, block.data(), got, consumed);
  if (got < count) {
    r.inputconsumed = consumed;
    cutend(r);
    return false;
  }
  return true;
}

// The cutting thread: the unpacker's bytes, from the peek that told the
// format on (alone first, so the pieces are cut where one thread cuts them).
void cutting(ExportReader *r) {
  std::vector<std::uint8_t> block(blocklength);
  std::size_t peeked = unpackpending(*r->unpack);
  if (peeked > 0 && !cutblock(*r, block, std::min(peeked, blocklength))) return;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(r->work.lock);
      if (!workroom(r->work, hold)) return;
    }
    if (!cutblock(*r, block, block.size())) return;
  }
}

// Without a cutting thread: cut on the reading thread, some pieces ahead of
// the one it needs, so the workers have some to parse.  A failure ends the
// export at once, before the pieces cut ahead (false, and error tells it).
bool cutinline(ExportReader &r, UnpackError &error) {
  std::vector<std::uint8_t> block(blocklength);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(r.work.lock);
      if (r.inputdone || workfull(r.work)) return true;
    }
    std::size_t got = unpackfetch(*r.unpack, block.data(), block.size(), error);
    if (isfailure(error)) return false;
    if (got > 0) cutmore(r, block.data(), got, unpackconsumed(*r.unpack));
    if (got < block.size()) {
      r.inputconsumed = unpackconsumed(*r.unpack);
      cutend(r);
    }
  }
}

// A worker's parse of a piece at a page, with a parser primed with the
// opening published when it was claimed.
void parsepiece(ExportReader &r, PieceItem &item) {
  std::shared_ptr<const ExportOpening> opening;
  {
    std::lock_guard<std::mutex> hold(r.work.lock);
    opening = r.published;
  }
  Piece &piece = *item.job;
  RecordOutput output;
  PageParser *parser = parseratpage(*opening);
  parserfeed(*parser, output, piece.xml, piece.last);
  bool learnt = learntprefixes(*parser) > 0;
  std::int64_t work = parserwork(*parser);
  if (isbetweenpages(*parser)) parserfree(parser);
  piece.output = std::move(output);
  piece.parser = parser;
  piece.learnt = learnt;
  piece.parsed = true;
  std::lock_guard<std::mutex> hold(r.work.lock);
  r.parsed += work;
}

PiecePointer takepiece(ExportReader &r, UnpackError &error);

// The failure of a parse: malformed XML, or what made it so.
void malformed(ExportReader &r, UnpackError &error) {
  // Damage further on in packed input goes first, as from one thread that
  // decompresses ahead of the parser.
  if (ispacked(*r.unpack)) {
    for (std::int64_t looked = 0; !r.ended && looked < damagereach;) {
      PiecePointer piece = takepiece(r, error);
      if (!piece) return;
      if (piece->broken) {
        error = piece->error;
        return;
      }
      if (piece->last) break;
      looked += static_cast<std::int64_t>(piece->xml.size());
    }
  }
  error.malformed = true;
  error.line = parserline(*r.live);
  error.what = parsererror(*r.live);
}

// Between two pages for the first time: what a parser at a page needs is
// known now, and the workers may begin.
void publish(ExportReader &r) {
  std::int64_t end = rootend(*r.live);
  if (end < 0 || end > static_cast<std::int64_t>(r.openingbytes.size())) {
    std::lock_guard<std::mutex> hold(r.work.lock);
    r.speculating = false;
    return;
  }
  auto opening = std::make_shared<ExportOpening>();
  opening->prefix = r.openingbytes.substr(0, static_cast<std::size_t>(end));
  opening->prefixlines = linebreaks(opening->prefix, '\0');
  opening->prefixes = parserprefixes(*r.live);
  opening->namespaces = parsernamespaces(*r.live);
  r.opening = opening;
  std::string().swap(r.openingbytes);
  std::lock_guard<std::mutex> hold(r.work.lock);
  r.published = opening;
  workrelease(r.work);
}

// A namespace met after the site header: the workers' opening no longer fits.
void learn(ExportReader &r) {
  if (!r.opening || parserprefixes(*r.live).size() == r.opening->prefixes.size()) return;
  auto opening = std::make_shared<ExportOpening>(*r.opening);
  opening->prefixes = parserprefixes(*r.live);
  opening->namespaces = parsernamespaces(*r.live);
  r.opening = opening;
  std::lock_guard<std::mutex> hold(r.work.lock);
  r.speculating = false;
  r.work.held = true;
}

// The facts of the piece's records, under the numbers they will get: its
// records follow every record handed on so far.
void keepfacts(ExportReader &r) {
  RecordOutput &out = r.output;
  auto mark = out.redirects.begin();
  for (std::size_t k = 0; k < out.starts.size(); ++k) {
    RecordFacts facts;
    if (out.textlengths[k] != textunknown) facts.textlength = static_cast<std::int64_t>(out.textlengths[k]);
    if (mark != out.redirects.end() && mark->record == k) {
      facts.redirect = true;
      facts.target = std::move(mark->target);
      ++mark;
    }
    r.facts.emplace_back(r.records + static_cast<std::int64_t>(k) + 1, std::move(facts));
  }
}

// Null when the input failed before the next piece was cut (error tells why).
PiecePointer takepiece(ExportReader &r, UnpackError &error) {
  if (!r.cutahead && !cutinline(r, error)) return nullptr;
  std::unique_lock<std::mutex> hold(r.work.lock);
  // The piece stays in the queue while a worker parses it: only this thread
  // takes pieces out.
  r.work.readerwake.wait(hold, [&] { return !r.work.queue.empty() && r.work.queue.front()->state != JobState::running; });
  return workpop(r.work)->job;
}

// Makes the next piece's records the ones to read; false after the last,
// and when the export failed (error tells why).
bool nextpiece(ExportReader &r, UnpackError &error) {
  if (r.ended) return false;
  PiecePointer piece = takepiece(r, error);
  if (!piece || piece->broken) {
    r.ended = true;
    if (piece) error = piece->error;
    return false;
  }
  std::int64_t startline = r.line;
  r.line += piece->lines;
  if (!r.opening && r.openingbytes.size() < openinglimit)
    r.openingbytes.append(piece->xml, 0, openinglimit - r.openingbytes.size());
  r.output = RecordOutput{};
  r.at = 0;
  r.nextstart = 0;
  bool speculating;
  {
    std::lock_guard<std::mutex> hold(r.work.lock);
    speculating = r.speculating;
  }
  if (piece->parsed && r.between && speculating && !piece->learnt) {
    r.output = std::move(piece->output);
    r.live = std::exchange(piece->parser, nullptr);
    if (r.live) parsershift(*r.live, startline);
  } else {
    std::int64_t before = 0;
    if (!r.live) {
      r.live = parseratpage(*r.opening);
      parsershift(*r.live, startline);
    } else {
      before = parserwork(*r.live);
    }
    parserfeed(*r.live, r.output, piece->xml, piece->last);
    r.livework += parserwork(*r.live) - before;
  }
  r.skipped += r.output.skipped;
  keepfacts(r);
  r.piecestart = piece->filestart;
  r.pieceend = piece->fileend;
  if (piece->last) r.ended = true;
  r.between = !r.live;
  if (r.live) {
    if (isfailed(*r.live)) {
      // Nothing of a piece that failed is handed on.
      r.output = RecordOutput{};
      malformed(r, error);
      r.ended = true;
      return false;
    }
    if (parsernamespaces(*r.live).size() > r.namespaces.size()) r.namespaces = parsernamespaces(*r.live);
    learn(r);
    r.between = isbetweenpages(*r.live);
    if (r.between && !r.opening && speculating) publish(r);
    // Between pages a parser at a page reads on alike, and a worker's may
    // follow: this one can go.
    if (r.between && r.opening) parserfree(r.live);
  }
  return true;
}

}  // namespace

ExportReader *exportopen(Unpacker &unpack, const ExportSettings &settings, ThreadBudget *budget) {
  auto *r = new ExportReader;
  r->unpack = &unpack;
  r->settings = settings;
  r->settings.piecelength = std::max<std::size_t>(settings.piecelength, 1);
  r->settings.piecelimit = std::max(settings.piecelimit, r->settings.piecelength);
  // Workers a test asks for are its own business, outside the budget.
  int workers = settings.workers;
  if (workers > 0) budget = nullptr;
  if (workers <= 0) workers = budget ? threadsleft(*budget) : usableprocessors() - 1;
  workers = std::clamp(workers, 0, workerlimit);
  auto count = static_cast<std::size_t>(std::max(workers, 1));
  // Four pieces a parser on their way: the pass takes them faster than one
  // parser gives them, and in bursts, and with fewer it waited for them.
  r->work.limit = 4 * count + 8;
  r->work.weightlimit = std::max(r->settings.piecelimit + 1, (count + 2) * 4 * r->settings.piecelength);
  r->work.held = true;
  r->live = parseratstart();
  ExportReader *reader = r;
  workers = workstart(r->work, budget, workers, [reader](PieceItem &item) { parsepiece(*reader, item); });
  // A thread to cut ahead pays only when there are workers to parse, and
  // only when reading ahead costs this thread nothing (bytes of the file, or
  // decompressed by other threads); a gzip stream is inflated here.
  if (workers > 0 && unpackahead(unpack)) {
    try {
      r->cutterthread = std::thread(cutting, r);
      r->cutahead = true;
      r->budget = budget;
      if (budget) feedertake(*budget);
    } catch (const std::system_error &) {
    }
  }
  return r;
}

std::size_t exportread(ExportReader &r, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  std::size_t done = 0;
  while (done < count) {
    if (r.headat < r.head.size()) {
      std::size_t n = std::min(count - done, r.head.size() - r.headat);
      std::memcpy(buffer + done, r.head.data() + r.headat, n);
      r.headat += n;
      done += n;
      continue;
    }
    std::size_t size = r.output.bytes.size();
    if (r.at < size) {
      std::size_t end = r.nextstart < r.output.starts.size() ? r.output.starts[r.nextstart] : size;
      if (r.at == end) {
        // Records are numbered here, in file order, whoever parsed them.
        ++r.records;
        r.head = (r.records == 1 ? "(" : ",(") + std::to_string(r.records);
        r.headat = 0;
        ++r.nextstart;
        continue;
      }
      std::size_t n = std::min(count - done, end - r.at);
      std::memcpy(buffer + done, r.output.bytes.data() + r.at, n);
      r.at += n;
      done += n;
      continue;
    }
    if (!nextpiece(r, error)) break;
  }
  std::size_t size = r.output.bytes.size();
  r.consumed = size == 0 ? r.pieceend
                         : interpolate(r.piecestart, r.pieceend, static_cast<std::int64_t>(r.at), static_cast<std::int64_t>(size));
  return done;
}

std::int64_t exportskipped(const ExportReader &reader) { return reader.skipped; }

std::int64_t exportconsumed(const ExportReader &reader) { return reader.consumed; }

std::int64_t exportwork(ExportReader &reader) {
  std::lock_guard<std::mutex> hold(reader.work.lock);
  return reader.parsed + reader.livework;
}

const std::vector<ExportNamespace> &exportnamespaces(const ExportReader &reader) { return reader.namespaces; }

bool exportfacts(ExportReader &reader, std::int64_t record, RecordFacts &facts) {
  auto &kept = reader.facts;
  while (!kept.empty() && kept.front().first < record) kept.pop_front();
  if (kept.empty() || kept.front().first != record) return false;
  facts = std::move(kept.front().second);
  kept.pop_front();
  return true;
}

void exportclose(ExportReader *&reader) {
  if (!reader) return;
  workcancel(reader->work);
  // A cutting thread waiting for the bzip2 workers gives up.
  if (reader->cutahead) unpackcancel(*reader->unpack);
  if (reader->cutterthread.joinable()) {
    reader->cutterthread.join();
    if (reader->budget) feedergive(*reader->budget);
  }
  workjoin(reader->work);
  parserfree(reader->live);
  delete reader;
  reader = nullptr;
}
