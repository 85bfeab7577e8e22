// Makes a large dump for the benchmark out of the real article texts of the
// corpus: the texts are cut into balanced pieces and handed out again and
// again, each record under a new title, until the requested size and number
// of titles are reached.  The same records can also be written as an XML
// export, and that export as multistream bzip2.
//
//   lexiform-makedump CORPUSDIR OUT.sql SIZE TITLES [--xml OUT.xml] [--bz2]
//
// SIZE takes K, M and G (binary); TITLES 0 picks the corpus's own mean record
// size.  Beside OUT.sql a file OUT.sql.facts tells what went in; the
// benchmark reads it to check the statistics and to reuse the dump.
#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// mysqldump starts a new extended INSERT when a line would pass this.
constexpr std::size_t insertlinelimit = 1000000;
// Titles keep this many characters of the real title, so that with the
// unique number behind them they stay far below the converter's 255 bytes
// even when every character maps to a long text.
constexpr std::size_t titlechars = 24;
// Pages per bzip2 stream, as in the multistream dumps that wikis publish.
constexpr std::size_t pagesperstream = 100;

struct Article {
  std::string title;  // unescaped, blanks as "_"
  std::string text;   // unescaped
  std::string comment;
  std::string user;
  std::string timestamp;   // 14 digits
  std::vector<std::size_t> cuts;  // where a piece may end: after a line feed, braces balanced
  bool cleanend = true;           // no skip of the converter runs past the text's end
};

struct Facts {
  std::uint64_t bytes = 0;
  std::uint64_t records = 0;
  std::uint64_t redirects = 0;
  std::uint64_t xmlbytes = 0;
};

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "lexiform-makedump: %s\n", message.c_str());
  std::exit(1);
}

std::string readwhole(const std::filesystem::path &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) fail("cannot read " + path.string());
  std::string bytes;
  char block[1 << 16];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, got);
  std::fclose(f);
  return bytes;
}

// One quoted field of a corpus record, undoing mysqldump's escapes.
std::string quotedfield(std::string_view line, std::size_t &at) {
  std::string out;
  ++at;  // the opening quote
  while (at < line.size() && line[at] != '\'') {
    char c = line[at++];
    if (c != '\\' || at >= line.size()) {
      out += c;
      continue;
    }
    char e = line[at++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '0': out += '\0'; break;
      case 'Z': out += '\x1a'; break;
      default: out += e; break;
    }
  }
  ++at;  // the closing quote
  return out;
}

void parserecords(std::string_view line, std::vector<Article> &pool) {
  std::size_t at = line.find('(');
  while (at != std::string_view::npos && at < line.size()) {
    ++at;
    std::vector<std::string> fields;
    while (at < line.size() && line[at] != ')') {
      if (line[at] == '\'') {
        fields.push_back(quotedfield(line, at));
      } else {
        std::size_t end = line.find_first_of(",)", at);
        fields.emplace_back(line.substr(at, end - at));
        at = end;
      }
      if (at < line.size() && line[at] == ',') ++at;
    }
    if (fields.size() >= 8) {
      Article a;
      a.title = fields[2];
      a.text = fields[3];
      a.comment = fields[4];
      a.user = fields[6];
      a.timestamp = fields[7];
      if (a.comment.find("),(") != std::string::npos) a.comment.clear();
      if (!a.title.starts_with("Archiv")) pool.push_back(std::move(a));
    }
    at = line.find(",(", at);
    if (at != std::string_view::npos) ++at;
  }
}

// The keywords of the default table.lxt.  Inside braces the converter skips
// from a keyword to the next blank, or, when a backslash follows it and the
// byte after it, to the next double quote, whatever lies between.
const char *const tablewords[] = {"STYLE", "CLASS", "ALIGN", "VALIGN", "BGCOLOR", "BORDER",
                                  "CELLPADDING", "CELLSPACING", "WIDTH", "HEIGHT", "COLSPAN", "ROWSPAN"};

bool sqlescaped(char c) { return c == '\\' || c == '\'' || c == '"' || c == '\n' || c == '\r' || c == '\0' || c == '\x1a'; }

std::size_t keywordat(const std::string &text, std::size_t i) {
  for (const char *word : tablewords) {
    std::size_t n = std::strlen(word), k = 0;
    while (k < n && i + k < text.size() && (text[i + k] & ~0x20) == word[k]) ++k;
    if (k == n) return n;
  }
  return 0;
}

// A piece ends after a line feed where the braces are balanced and no skip of
// the converter is under way, so that no record runs on into the next one:
// not inside a tag or comment (skipped to its ">") and not after a table
// keyword before the blank or double quote that ends its skip.
void findcuts(Article &a) {
  long depth = 0;
  bool intag = false;
  char skipto = 0;
  const std::string &t = a.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (skipto != 0 && c == skipto) skipto = 0;
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (c == '<') intag = true;
    if (c == '>') intag = false;
    if (skipto == 0) {
      if (std::size_t n = keywordat(t, i)) {
        std::size_t after = i + n;
        bool quoted = after < t.size() && (t[after] == '\\' || (after + 1 < t.size() && sqlescaped(t[after + 1])));
        skipto = quoted ? '"' : ' ';
        i = after;
        continue;
      }
    }
    if (c == '\n' && depth == 0 && !intag && skipto == 0) a.cuts.push_back(i + 1);
  }
  if (a.cuts.empty() || a.cuts.back() != t.size()) a.cuts.push_back(t.size());
  a.cleanend = !intag && skipto == 0;
}

std::vector<Article> loadcorpus(const std::filesystem::path &dir) {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".sql") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Article> pool;
  for (const auto &file : files) {
    std::string bytes = readwhole(file);
    std::size_t start = 0;
    while (start < bytes.size()) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      std::string_view line(bytes.data() + start, end - start);
      if (line.starts_with("INSERT INTO")) parserecords(line, pool);
      start = end + 1;
    }
  }
  if (pool.empty()) fail("no records in " + dir.string());
  for (Article &a : pool) findcuts(a);
  return pool;
}

void sqlescape(std::string &out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      case '\x1a': out += "\\Z"; break;
      default: out += c; break;
    }
  }
}

void xmlescape(std::string &out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
}

// The first characters of a UTF-8 title.
std::string shorttitle(const std::string &title) {
  std::size_t chars = 0, i = 0;
  while (i < title.size() && chars < titlechars) {
    auto b = static_cast<unsigned char>(title[i]);
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    i += n;
    ++chars;
  }
  return title.substr(0, std::min(i, title.size()));
}

// Redirect markers as the converter counts them; one inside a tag or comment
// is skipped with it.
std::uint64_t countredirects(std::string_view text) {
  std::uint64_t n = 0;
  bool intag = false;
  for (std::size_t at = 0; at + 9 <= text.size(); ++at) {
    if (text[at] == '<') intag = true;
    if (text[at] == '>') intag = false;
    if (text[at] != '#' || intag) continue;
    bool match = true;
    for (int i = 0; i < 8 && match; ++i) match = (text[at + 1 + i] & ~0x20) == "REDIRECT"[i];
    if (match) ++n;
  }
  return n;
}

std::string isotime(const std::string &digits) {
  if (digits.size() != 14) return "2017-07-01T00:00:00Z";
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + "T" + digits.substr(8, 2) + ":" +
         digits.substr(10, 2) + ":" + digits.substr(12, 2) + "Z";
}

std::uint64_t parsesize(const char *text) {
  char *end = nullptr;
  double value = std::strtod(text, &end);
  std::uint64_t unit = 1;
  if (*end == 'K' || *end == 'k') unit = 1ull << 10;
  if (*end == 'M' || *end == 'm') unit = 1ull << 20;
  if (*end == 'G' || *end == 'g') unit = 1ull << 30;
  return static_cast<std::uint64_t>(value * static_cast<double>(unit));
}

struct Output {
  std::FILE *file = nullptr;
  std::string path;
  std::uint64_t written = 0;
};

void openoutput(Output &out, const std::string &path) {
  out.path = path;
  out.file = std::fopen((path + ".part").c_str(), "wb");
  if (!out.file) fail("cannot create " + path);
  std::setvbuf(out.file, nullptr, _IOFBF, 1 << 20);
}

void put(Output &out, std::string_view bytes) {
  if (!out.file) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size()) fail("cannot write " + out.path);
  out.written += bytes.size();
}

void closeoutput(Output &out) {
  if (!out.file) return;
  if (std::fclose(out.file) != 0) fail("cannot write " + out.path);
  std::filesystem::rename(out.path + ".part", out.path);
  out.file = nullptr;
}

std::string compressstream(const std::string &plain) {
  std::string packed(plain.size() + plain.size() / 100 + 700, '\0');
  auto length = static_cast<unsigned>(packed.size());
  int rc = BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char *>(plain.data()),
                                    static_cast<unsigned>(plain.size()), 9, 0, 0);
  if (rc != BZ_OK) fail("bzip2 compression failed");
  packed.resize(length);
  return packed;
}

// Streams compressed in worker threads and written in their order.
struct Multistream {
  Output out;
  std::deque<std::future<std::string>> inflight;
  std::size_t limit = 2 * std::max(1u, std::thread::hardware_concurrency());
};

void drain(Multistream &ms, std::size_t keep) {
  while (ms.inflight.size() > keep) {
    put(ms.out, ms.inflight.front().get());
    ms.inflight.pop_front();
  }
}

void addstream(Multistream &ms, std::string plain) {
  if (!ms.out.file) return;
  drain(ms, ms.limit);
  ms.inflight.push_back(std::async(std::launch::async, [p = std::move(plain)] { return compressstream(p); }));
}

const char xmlhead[] =
    "<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.10/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.mediawiki.org/xml/export-0.10/ http://www.mediawiki.org/xml/export-0.10.xsd\" "
    "version=\"0.10\" xml:lang=\"de\">\n"
    "  <siteinfo>\n"
    "    <sitename>Wikipedia</sitename>\n"
    "    <dbname>benchwiki</dbname>\n"
    "    <case>first-letter</case>\n"
    "    <namespaces>\n"
    "      <namespace key=\"0\" case=\"first-letter\" />\n"
    "    </namespaces>\n"
    "  </siteinfo>\n";
const char xmltail[] = "</mediawiki>\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: lexiform-makedump CORPUSDIR OUT.sql SIZE TITLES [--xml OUT.xml] [--bz2]\n");
    return 2;
  }
  std::string sqlpath = argv[2];
  std::uint64_t size = parsesize(argv[3]);
  std::uint64_t requested = std::strtoull(argv[4], nullptr, 10);
  std::uint64_t titles = requested;
  std::string xmlpath;
  bool bz2 = false;
  for (int i = 5; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--xml" && i + 1 < argc) xmlpath = argv[++i];
    if (a == "--bz2") bz2 = true;
  }
  std::vector<Article> pool = loadcorpus(argv[1]);
  if (titles == 0) {
    std::uint64_t corpusbytes = 0;
    for (const Article &a : pool) corpusbytes += a.text.size() + 150;
    titles = std::max<std::uint64_t>(1, size / (corpusbytes / pool.size()));
  }

  Output sql;
  openoutput(sql, sqlpath);
  Output xml;
  Multistream packed;
  if (!xmlpath.empty()) {
    openoutput(xml, xmlpath);
    if (bz2) openoutput(packed.out, xmlpath + ".bz2");
  }
  put(sql, "-- MySQL dump (layout of the MediaWiki 1.3/1.4 `cur` table), generated for the benchmark\n");
  put(sql, "DROP TABLE IF EXISTS cur;\n");
  put(xml, xmlhead);
  addstream(packed, xmlhead);

  std::mt19937_64 random(20170701);
  std::uniform_real_distribution<double> spread(0.5, 1.5);
  Facts facts;
  std::size_t article = 0, cut = 0;  // the next piece starts at pool[article].cuts[cut - 1] (0 at cut 0)
  std::string line, record, page, pages, text;
  std::size_t pagesinstream = 0;
  for (std::uint64_t n = 1; n <= titles; ++n) {
    // The mean the records still left must have to end at the requested size.
    std::uint64_t used = sql.written + line.size() + 3;
    double mean = used < size ? double(size - used) / double(titles - n + 1) : 0.0;
    double want = std::max(1.0, mean * spread(random) - 160.0);
    // The piece ends at the first cut that reaches the wanted length; a short
    // article's end is no cut of its own, so the record goes on with the next.
    const Article &a = pool[article];
    text.clear();
    for (;;) {
      const Article &at = pool[article];
      std::size_t from = cut == 0 ? 0 : at.cuts[cut - 1];
      std::size_t to = cut;
      while (to + 1 < at.cuts.size() && double(text.size() + at.cuts[to] - from) < want) ++to;
      // The cut just short of the wanted length may be the closer one.
      if (to > cut && want - double(text.size() + at.cuts[to - 1] - from) < double(text.size() + at.cuts[to] - from) - want)
        --to;
      text.append(at.text, from, at.cuts[to] - from);
      cut = to + 1;
      bool clean = true;
      if (cut >= at.cuts.size()) {
        clean = at.cleanend;
        cut = 0;
        article = (article + 1) % pool.size();
      }
      if (double(text.size()) >= want && clean) break;
      text += '\n';
    }
    std::string title = shorttitle(a.title);
    title += "_" + std::to_string(n);
    std::string inverse = a.timestamp;
    for (char &c : inverse)
      if (c >= '0' && c <= '9') c = static_cast<char>('9' - (c - '0'));
    std::uint64_t redirects = countredirects(text);
    facts.redirects += redirects;

    record = "(" + std::to_string(n) + ",0,'";
    sqlescape(record, title);
    record += "','";
    sqlescape(record, text);
    record += "','";
    sqlescape(record, a.comment);
    record += "',0,'";
    sqlescape(record, a.user);
    record += "','" + a.timestamp + "','',0," + (redirects ? "1" : "0") + ",0,0,0.";
    record += std::to_string(100000000000ull + random() % 900000000000ull) + ",'" + a.timestamp + "','" + inverse + "')";
    if (!line.empty() && line.size() + 1 + record.size() + 2 > insertlinelimit) {
      line += ";\n";
      put(sql, line);
      line.clear();
    }
    line += line.empty() ? "INSERT INTO cur VALUES " : ",";
    line += record;
    ++facts.records;

    if (xml.file) {
      std::string shown = title;
      std::replace(shown.begin(), shown.end(), '_', ' ');
      page = "  <page>\n    <title>";
      xmlescape(page, shown);
      page += "</title>\n    <ns>0</ns>\n    <id>" + std::to_string(n) + "</id>\n    <revision>\n      <id>" +
              std::to_string(n) + "</id>\n      <timestamp>" + isotime(a.timestamp) +
              "</timestamp>\n      <contributor>\n        <username>";
      xmlescape(page, a.user);
      page += "</username>\n      </contributor>\n      <comment>";
      xmlescape(page, a.comment);
      page += "</comment>\n      <model>wikitext</model>\n      <format>text/x-wiki</format>\n"
              "      <text xml:space=\"preserve\">";
      xmlescape(page, text);
      page += "</text>\n    </revision>\n  </page>\n";
      put(xml, page);
      if (packed.out.file) {
        pages += page;
        if (++pagesinstream == pagesperstream) {
          addstream(packed, std::move(pages));
          pages.clear();
          pagesinstream = 0;
        }
      }
    }
  }
  if (!line.empty()) put(sql, line + ";\n");
  put(xml, xmltail);
  if (packed.out.file) {
    if (!pages.empty()) addstream(packed, std::move(pages));
    addstream(packed, xmltail);
    drain(packed, 0);
  }
  facts.bytes = sql.written;
  facts.xmlbytes = xml.written;
  closeoutput(sql);
  closeoutput(xml);
  closeoutput(packed.out);

  std::FILE *f = std::fopen((sqlpath + ".facts").c_str(), "w");
  if (!f) fail("cannot write " + sqlpath + ".facts");
  std::fprintf(f, "requested %llu %llu\nbytes %llu\nrecords %llu\nredirects %llu\nxmlbytes %llu\n",
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(requested),
               static_cast<unsigned long long>(facts.bytes), static_cast<unsigned long long>(facts.records),
               static_cast<unsigned long long>(facts.redirects), static_cast<unsigned long long>(facts.xmlbytes));
  std::fclose(f);
  return 0;
}
