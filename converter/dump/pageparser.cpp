#include "converter/dump/pageparser.h"

#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdlib>
#include <new>

namespace {

enum class Field { none, title, ns, text, namespacename };

// What a page came to when its text outgrew what is held: the decision is
// taken then, with the title and namespace known so far.
enum class Settled { no, record, skipped };

// An ns element keeps this much after its leading white space; more than
// that can only be "0" if the rest is white space too.
constexpr std::size_t heldnslimit = 64;

}  // namespace

struct PageParser {
  XML_Parser parser = nullptr;
  RecordOutput *out = nullptr;  // where the feed in progress writes
  bool atstart = false;         // began at the export's first byte: the INSERT is its own
  std::int64_t fed = 0;         // bytes handed to expat
  std::int64_t pending = 0;     // the last of them, which make a token still open
  std::string deferred;         // bytes held back while that token waits for more
  std::int64_t work = 0;
  std::int64_t rootend = -1;
  int depth = 0;  // the root element is depth 1
  bool incdata = false;
  bool inpage = false;
  bool inrevision = false;
  Field field = Field::none;
  int fielddepth = 0;
  std::string title, ns, text;  // text is kept escaped
  bool nsoverlong = false;      // more than white space beyond heldnslimit
  bool hasns = false;
  bool hastext = false;
  Settled settled = Settled::no;
  std::vector<std::string> prefixes;
  std::vector<ExportNamespace> namespaces;
  std::size_t learnt = 0;
  bool hasredirect = false;
  std::string redirect;
  std::string namespacekey, namespacename;
  bool failed = false;
  std::string error;
  std::int64_t errorline = 0;
  std::int64_t shift = 0;
};

namespace {

PageParser &parserof(void *data) { return *static_cast<PageParser *>(data); }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isxmlspace(static_cast<std::uint8_t>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isxmlspace(static_cast<std::uint8_t>(s.back()))) s.remove_suffix(1);
  return s;
}

// The letter after the backslash for each byte an SQL string escapes, 0 for
// the bytes that stand as they are.
constexpr std::array<char, 256> escapeletters = [] {
  std::array<char, 256> letters{};
  letters[static_cast<unsigned char>('\\')] = '\\';
  letters[static_cast<unsigned char>('\'')] = '\'';
  letters[static_cast<unsigned char>('"')] = '"';
  letters[static_cast<unsigned char>('\n')] = 'n';
  letters[static_cast<unsigned char>('\r')] = 'r';
  letters[0] = '0';
  return letters;
}();

// The first byte from at on that an SQL string escapes, or end: sixteen
// bytes at a time where the processor can, then byte by byte by the table.
const char *escapedscan(const char *at, const char *end) {
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\'), quote = _mm_set1_epi8('\''), doublequote = _mm_set1_epi8('"'),
                linefeed = _mm_set1_epi8('\n'), carriagereturn = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  for (; end - at >= 16; at += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, backslash), _mm_cmpeq_epi8(block, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(block, doublequote), _mm_cmpeq_epi8(block, linefeed))),
        _mm_or_si128(_mm_cmpeq_epi8(block, carriagereturn), _mm_cmpeq_epi8(block, zero)));
    if (int mask = _mm_movemask_epi8(found)) return at + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (at < end && escapeletters[static_cast<unsigned char>(*at)] == 0) ++at;
  return at;
}

void fail(PageParser &p, std::string_view why, std::int64_t line) {
  if (p.failed) return;
  p.failed = true;
  p.error = why;
  p.errorline = line;
}

std::int64_t linenow(const PageParser &p) { return static_cast<std::int64_t>(XML_GetCurrentLineNumber(p.parser)); }

void failtoken(PageParser &p) { fail(p, "token longer than " + std::to_string(tokenlimit >> 20) + " MiB", linenow(p)); }

bool ismainnamespace(const PageParser &p) {
  if (p.hasns) return !p.nsoverlong && trimmed(p.ns) == "0";
  for (const std::string &prefix : p.prefixes)
    if (std::string_view(p.title).starts_with(prefix)) return false;
  return true;
}

// Everything of a record up to its text.
void openrecord(PageParser &p, RecordOutput &out) {
  out.starts.push_back(out.bytes.size());
  if (p.hasredirect) out.redirects.push_back({out.starts.size() - 1, p.redirect});
  out.bytes += ",0,'";
  std::string title = p.title;
  for (char &c : title)
    if (c == ' ') c = '_';
  sqlescape(out.bytes, title);
  out.bytes += "','";
  out.textat = out.bytes.size();
  out.textlengths.push_back(textunknown);
  out.open = true;
}

void closerecord(RecordOutput &out) {
  if (out.open) out.textlengths.back() = out.bytes.size() - out.textat;
  out.open = false;
  out.bytes += "','')";
}

void release(std::string &s) { std::string().swap(s); }

void endpage(PageParser &p) {
  RecordOutput &out = *p.out;
  if (p.settled == Settled::record) {
    closerecord(out);
    return;
  }
  if (p.settled == Settled::skipped || !p.hastext || !ismainnamespace(p)) {
    ++out.skipped;
    return;
  }
  openrecord(p, out);
  out.bytes += p.text;
  closerecord(out);
}

// A text too long to hold decides its page now.
void settle(PageParser &p) {
  if (ismainnamespace(p)) {
    openrecord(p, *p.out);
    p.out->bytes += p.text;
    p.settled = Settled::record;
  } else {
    p.settled = Settled::skipped;
  }
  release(p.text);
}

void textmore(PageParser &p, std::string_view bytes) {
  switch (p.settled) {
    case Settled::record:
      sqlescape(p.out->bytes, bytes);
      return;
    case Settled::skipped:
      return;
    case Settled::no:
      sqlescape(p.text, bytes);
      if (p.text.size() > textholdlimit) settle(p);
      return;
  }
}

void nsmore(PageParser &p, std::string_view bytes) {
  if (p.ns.empty())
    while (!bytes.empty() && isxmlspace(static_cast<std::uint8_t>(bytes.front()))) bytes.remove_prefix(1);
  std::size_t room = heldnslimit - p.ns.size();
  p.ns.append(bytes.substr(0, room));
  if (bytes.size() > room && !trimmed(bytes.substr(room)).empty()) p.nsoverlong = true;
}

void fieldmore(PageParser &p, std::string_view bytes) {
  switch (p.field) {
    case Field::none:
      break;
    case Field::title:
      p.title.append(bytes.substr(0, heldtitlelimit - p.title.size()));
      break;
    case Field::ns:
      nsmore(p, bytes);
      break;
    case Field::text:
      textmore(p, bytes);
      break;
    case Field::namespacename:
      p.namespacename.append(bytes.substr(0, namespacenamelimit + 1 - p.namespacename.size()));
      break;
  }
}

const char *attribute(const XML_Char **attributes, const char *name) {
  for (int i = 0; attributes[i]; i += 2)
    if (std::string_view(attributes[i]) == name) return attributes[i + 1];
  return nullptr;
}

void begin(PageParser &p, Field field) {
  p.field = field;
  p.fielddepth = p.depth;
}

// A token that expat had to hold whole beyond the limit stops the parse.
bool istoolong(PageParser &p) {
  if (XML_GetCurrentByteCount(p.parser) <= tokenlimit) return false;
  failtoken(p);
  XML_StopParser(p.parser, XML_FALSE);
  return true;
}

void XMLCALL startelement(void *data, const XML_Char *name, const XML_Char **attributes) {
  PageParser &p = parserof(data);
  int depth = ++p.depth;
  if (depth > depthlimit) {
    fail(p, "elements nested more than " + std::to_string(depthlimit) + " deep", linenow(p));
    XML_StopParser(p.parser, XML_FALSE);
    return;
  }
  if (istoolong(p)) return;
  std::string_view element(name);
  if (depth == 1) {
    p.rootend = static_cast<std::int64_t>(XML_GetCurrentByteIndex(p.parser)) + XML_GetCurrentByteCount(p.parser);
    if (p.atstart) p.out->bytes += "INSERT INTO cur VALUES ";
  } else if (depth == 2 && element == "page") {
    p.inpage = true;
    p.title.clear();
    p.ns.clear();
    p.text.clear();
    p.nsoverlong = p.hasns = p.hastext = p.hasredirect = false;
    p.settled = Settled::no;
  } else if (p.inpage && depth == 3 && element == "redirect") {
    const char *target = attribute(attributes, "title");
    p.hasredirect = target != nullptr;
    if (target) p.redirect = std::string_view(target).substr(0, heldtitlelimit);
  } else if (p.inpage && depth == 3 && element == "title") {
    begin(p, Field::title);
  } else if (p.inpage && depth == 3 && element == "ns") {
    p.hasns = true;
    begin(p, Field::ns);
  } else if (p.inpage && depth == 3 && element == "revision") {
    // Only the last revision's text counts.
    p.inrevision = true;
    if (p.settled == Settled::no) {
      p.text.clear();
      p.hastext = false;
    }
  } else if (p.inrevision && depth == 4 && element == "text") {
    // A text hidden by the wiki is marked deleted and holds nothing.
    if (p.settled == Settled::no && !attribute(attributes, "deleted")) {
      p.hastext = true;
      begin(p, Field::text);
    }
  } else if (!p.inpage && depth == 4 && element == "namespace") {
    const char *key = attribute(attributes, "key");
    p.namespacekey = key ? key : "";
    p.namespacename.clear();
    begin(p, Field::namespacename);
  }
}

void XMLCALL endelement(void *data, const XML_Char *name) {
  PageParser &p = parserof(data);
  if (istoolong(p)) return;
  int depth = p.depth--;
  std::string_view element(name);
  if (p.field != Field::none && depth == p.fielddepth) {
    if (p.field == Field::namespacename && trimmed(p.namespacekey) != "0" && !p.namespacename.empty() &&
        p.namespacename.size() <= namespacenamelimit && p.prefixes.size() < namespacelimit) {
      p.prefixes.push_back(p.namespacename + ":");
      ++p.learnt;
      std::string key(trimmed(p.namespacekey));
      char *end = nullptr;
      long long number = std::strtoll(key.c_str(), &end, 10);
      if (!key.empty() && end && *end == 0) p.namespaces.push_back({number, p.namespacename});
    }
    p.field = Field::none;
  }
  if (depth == 1) {
    p.out->bytes += ";\n";
  } else if (depth == 2 && p.inpage && element == "page") {
    endpage(p);
    p.inpage = false;
  } else if (depth == 3 && p.inrevision && element == "revision") {
    p.inrevision = false;
  }
}

void XMLCALL characters(void *data, const XML_Char *bytes, int length) {
  fieldmore(parserof(data), std::string_view(bytes, static_cast<std::size_t>(length)));
}

// With a default handler expat leaves references to the entities a document
// type declares unexpanded and hands them here as they stand; so they stay in
// the text, and nothing a declaration holds is ever multiplied or fetched.
// Comments, processing instructions and the document type come here too and
// are passed over.
void XMLCALL unhandled(void *data, const XML_Char *bytes, int length) {
  PageParser &p = parserof(data);
  if (istoolong(p)) return;
  std::string_view s(bytes, static_cast<std::size_t>(length));
  if (s.size() > 2 && s.front() == '&' && s.back() == ';') fieldmore(p, s);
}

void XMLCALL cdatastart(void *data) { parserof(data).incdata = true; }
void XMLCALL cdataend(void *data) { parserof(data).incdata = false; }

PageParser *newparser() {
  auto *p = new PageParser;
  p->parser = XML_ParserCreate(nullptr);
  if (!p->parser) {
    // As a failed new would: the run's handler stops it.
    if (std::new_handler handler = std::get_new_handler()) handler();
    throw std::bad_alloc();
  }
  XML_SetUserData(p->parser, p);
  XML_SetElementHandler(p->parser, startelement, endelement);
  XML_SetCharacterDataHandler(p->parser, characters);
  XML_SetDefaultHandler(p->parser, unhandled);
  XML_SetCdataSectionHandler(p->parser, cdatastart, cdataend);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
  // The feed holds back bytes itself, alike with every expat.
  XML_SetReparseDeferralEnabled(p->parser, XML_FALSE);
#endif
  return p;
}

// expat takes at most this many bytes at once (its lengths are int).
constexpr std::size_t parselength = std::size_t{1} << 30;

void parse(PageParser &p, std::string_view xml, bool last) {
  do {
    std::string_view part = xml.substr(0, parselength);
    xml.remove_prefix(part.size());
    // expat scans an open token again from its start.
    p.work += p.pending + static_cast<std::int64_t>(part.size());
    if (XML_Parse(p.parser, part.data(), static_cast<int>(part.size()), last && xml.empty()) != XML_STATUS_OK) {
      fail(p, XML_ErrorString(XML_GetErrorCode(p.parser)), linenow(p));
      return;
    }
    p.fed += static_cast<std::int64_t>(part.size());
    // Where expat stopped: the start of a token it has not seen the end of.
    // (Where its offsets have 32 bits, they are taken modulo 2^32.)
    XML_Index at = XML_GetCurrentByteIndex(p.parser);
    if (at == -1) {
      p.pending = 0;
    } else if (sizeof(XML_Index) < sizeof(std::int64_t)) {
      p.pending = static_cast<std::uint32_t>(static_cast<std::uint32_t>(p.fed) - static_cast<std::uint32_t>(at));
    } else {
      p.pending = p.fed - static_cast<std::int64_t>(at);
    }
    if (p.pending > tokenlimit) failtoken(p);
  } while (!xml.empty() && !p.failed);
}

}  // namespace

PageParser *parseratstart() {
  PageParser *p = newparser();
  p->atstart = true;
  return p;
}

PageParser *parseratpage(const ExportOpening &opening) {
  PageParser *p = newparser();
  p->prefixes = opening.prefixes;
  p->namespaces = opening.namespaces;
  p->shift = -(opening.prefixlines + 1);
  RecordOutput nothing;  // the opening gives no record and no INSERT
  parserfeed(*p, nothing, opening.prefix, false);
  return p;
}

void parserfree(PageParser *&parser) {
  if (!parser) return;
  if (parser->parser) XML_ParserFree(parser->parser);
  delete parser;
  parser = nullptr;
}

void parserfeed(PageParser &p, RecordOutput &out, std::string_view xml, bool last) {
  if (p.failed) return;
  // Fed again at once, an open token would be scanned from its start once per
  // feed: a long one in many small feeds would cost quadratic time.
  if (!last && p.pending > 0 && p.deferred.size() + xml.size() < static_cast<std::size_t>(p.pending)) {
    p.deferred.append(xml);
    return;
  }
  p.out = &out;
  if (p.deferred.empty()) {
    parse(p, xml, last);
  } else {
    p.deferred.append(xml);
    parse(p, p.deferred, last);
    release(p.deferred);
  }
  p.out = nullptr;
}

bool isbetweenpages(const PageParser &p) { return !p.failed && p.depth == 1 && !p.incdata && p.pending == 0; }

std::int64_t rootend(const PageParser &p) { return p.rootend; }

const std::vector<std::string> &parserprefixes(const PageParser &p) { return p.prefixes; }

const std::vector<ExportNamespace> &parsernamespaces(const PageParser &p) { return p.namespaces; }

std::size_t learntprefixes(const PageParser &p) { return p.learnt; }

bool isfailed(const PageParser &p) { return p.failed; }

const std::string &parsererror(const PageParser &p) { return p.error; }

std::int64_t parserline(const PageParser &p) { return p.errorline + p.shift; }

void parsershift(PageParser &p, std::int64_t lines) { p.shift += lines; }

std::int64_t parserwork(const PageParser &p) { return p.work; }

void sqlescape(std::string &to, std::string_view bytes) {
  const char *at = bytes.data(), *end = at + bytes.size();
  while (at < end) {
    const char *run = at;
    at = escapedscan(at, end);
    to.append(run, static_cast<std::size_t>(at - run));
    if (at == end) break;
    const char pair[2] = {'\\', escapeletters[static_cast<unsigned char>(*at)]};
    to.append(pair, 2);
    ++at;
  }
}
