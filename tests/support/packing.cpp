/*
 * Builds test inputs in memory: compressed data cut into several members, XML exports and SQL
 * dumps. Generated pages depend on their number alone, so an export and a dump of the same count
 * hold the same pages, each escaped for its own format before the shared builders join them. Dumps
 * can also be cut back into their records.
 */
#include "tests/support/packing.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/testsupport.h"

// Ten bytes with a memberlength of 4 give members of 4, 4 and 2 bytes. The memberlength must be
// above zero, or the loop would never advance.
std::string gzipped(std::string_view data, std::size_t memberlength) {
  std::string out;
  std::size_t at = 0;
  // Runs once even for empty data, which so becomes one empty member instead of no bytes.
  do {
    std::string_view part = data.substr(at, memberlength);
    z_stream z{};
    // The 16 added to the window bits asks zlib for a gzip header and trailer.
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
    // Room for the worst case, so that one deflate call can finish the member.
    std::string member(deflateBound(&z, static_cast<uLong>(part.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(part.data()));
    z.avail_in = static_cast<uInt>(part.size());
    z.next_out = reinterpret_cast<Bytef *>(member.data());
    z.avail_out = static_cast<uInt>(member.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    member.resize(z.total_out);
    deflateEnd(&z);
    out += member;
    at += part.size();
  } while (at < data.size());
  return out;
}

std::string bzipped(std::string_view data, std::size_t streamlength) {
  std::string out;
  std::size_t at = 0;
  do {
    std::string_view part = data.substr(at, streamlength);
    // bzip2 may need 1% and 600 bytes more than its input: 250 bytes get 852. The length goes in
    // as this room and comes back as the size used.
    std::string stream(part.size() + part.size() / 100 + 600, '\0');
    unsigned length = static_cast<unsigned>(stream.size());
    if (BZ2_bzBuffToBuffCompress(stream.data(), &length, const_cast<char *>(part.data()),
                                 static_cast<unsigned>(part.size()), 9, 0, 0) != BZ_OK)
      throw std::runtime_error("BZ2_bzBuffToBuffCompress");
    stream.resize(length);
    out += stream;
    at += part.size();
  } while (at < data.size());
  return out;
}

std::string textelement(std::string_view data) {
  return "<text xml:space=\"preserve\">" + std::string(data) + "</text>";
}

std::string xmlexport(const std::vector<XmlPage> &pages) {
  std::string out =
      "<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.10/\" version=\"0.10\" xml:lang=\"de\">\n"
      "  <siteinfo>\n    <sitename>Wikipedia</sitename>\n  </siteinfo>\n";
  int id = 1;
  for (const XmlPage &page : pages) {
    out += "  <page>\n    <title>" + page.title + "</title>\n    <ns>" + std::to_string(page.ns) +
           "</ns>\n    <id>" + std::to_string(id++) + "</id>\n    <revision>\n      <id>7</id>\n      " +
           "<contributor><username>Someone</username></contributor>\n      " + page.text +
           "\n      <sha1>x</sha1>\n    </revision>\n  </page>\n";
  }
  out += "</mediawiki>\n";
  return out;
}

namespace {

// From a "'" to the byte after its closing "'", past backslash escapes.
std::size_t pastquoted(std::string_view dump, std::size_t at) {
  // For 'a\'b' the backslash at 2 skips the quote at 3, the loop stops at 5 and the result is 6.
  // An unclosed string gives a place past the end, so callers must compare with < before reading.
  for (++at; at < dump.size() && dump[at] != '\''; ++at)
    if (dump[at] == '\\') ++at;
  return at + 1;
}

}  // namespace

std::vector<std::string> sqlrecords(std::string_view dump) {
  std::vector<std::string> records;
  // Without an INSERT this is npos, the loop is not entered and no records come back.
  std::size_t at = dump.find("INSERT");
  while (at < dump.size()) {
    if (dump[at] == '\'') {
      at = pastquoted(dump, at);
    } else if (dump[at] == '(') {
      std::size_t end = at + 1;
      while (end < dump.size() && dump[end] != ')') end = dump[end] == '\'' ? pastquoted(dump, end) : end + 1;
      // substr stops at the end of the dump, so a record cut off there is kept as far as it goes.
      records.emplace_back(dump.substr(at, end + 1 - at));
      at = end + 1;
    } else {
      ++at;
    }
  }
  return records;
}

std::string recordnamespace(std::string_view record) {
  std::size_t first = record.find(',');
  // In "(12,0,'Haus'" the commas at 3 and 5 enclose "0".
  return std::string(record.substr(first + 1, record.find(',', first + 1) - first - 1));
}

std::filesystem::path corpusdir() {
  auto dir = std::filesystem::path(LEXIFORM_SOURCE_DIR) / ".." / "shared" / "corpus";
  return std::filesystem::is_directory(dir) ? std::filesystem::canonical(dir) : std::filesystem::path();
}

namespace {

struct GeneratedPage {
  std::string title, text;  // as the wiki holds them
};

GeneratedPage generatedpage(int n) {
  GeneratedPage page;
  // The literal is split because \x9F would otherwise take the e as another hex digit. As 100003
  // is prime, titles stay distinct for n up to 100002, but out of order: 1 gives 7919, 13 gives
  // 2944.
  page.title = "Stra\xC3\x9F" "e " + std::to_string(n * 7919 % 100003);
  if (n % 13 == 0) {
    page.text = "#REDIRECT [[Haus " + std::to_string(n) + "]]";
    return page;
  }
  for (int k = 0; k < 20 + n % 17; ++k) {
    page.text += "'''Wort''' " + std::to_string(n * k) + " [[Haus|H\xC3\xA4user]] {{Vorlage|a=1}} <br /> \"zitat\" ";
    if (k % 5 == 0) page.text += "C:\\Pfad\\ &nbsp; x < y & z\n";
    if (k % 7 == 0) page.text += "\n== Abschnitt ==\n";
  }
  return page;
}

std::string xmlescaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// As mysqldump writes a string; kept apart from the converter's own escaping
// on purpose.
std::string sqlescaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Quotes and backslashes get a backslash here and are themselves added below.
    if (c == '\\' || c == '\'' || c == '"') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

}  // namespace

std::string generatedexport(int pages) {
  std::vector<XmlPage> all;
  for (int n = 1; n <= pages; ++n) {
    GeneratedPage page = generatedpage(n);
    all.push_back({xmlescaped(page.title), 0, textelement(xmlescaped(page.text))});
  }
  return xmlexport(all);
}

std::string generateddump(int pages) {
  std::vector<std::string> records;
  for (int n = 1; n <= pages; ++n) {
    GeneratedPage page = generatedpage(n);
    // Only the dump's titles take underscores for spaces; the export keeps the spaces.
    std::replace(page.title.begin(), page.title.end(), ' ', '_');
    records.push_back(record(n, sqlescaped(page.title), sqlescaped(page.text)));
  }
  return sqldump(records);
}
