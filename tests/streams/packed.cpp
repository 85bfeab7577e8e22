/*
 * Builds wiki dumps in memory from article numbers alone and packs byte strings with zlib or
 * libbzip2 in a single call. One pair of generators supplies titles and texts, then the SQL path
 * escapes them for quoted strings and the XML path as character data, so both forms describe the
 * same articles. A packing error throws instead of returning partial output.
 */
#include "tests/streams/packed.h"

#ifdef LEXIFORM_TEST_BZIP2
#include <bzlib.h>
#endif
#include <zlib.h>

#include <stdexcept>

#include "tests/support/testsupport.h"

std::string gzipbytes(std::string_view data, int level) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The bound depends on the settings above, so it is asked after deflateInit2. It leaves room to
  // finish in one call, which is why anything but Z_STREAM_END below is an error.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string bzip2bytes(std::string_view data) {
#ifdef LEXIFORM_TEST_BZIP2
  // Worst-case room for libbzip2: 1000 bytes of input get 1000 + 10 + 600 = 1610.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char *>(data.data()), static_cast<unsigned>(data.size()),
                               9, 0, 0) != BZ_OK)
    throw std::runtime_error("BZ2_bzBuffToBuffCompress");
  out.resize(length);
  return out;
#else
  (void)data;
  throw std::runtime_error("this build reads no bzip2");
#endif
}

namespace {

// The article's title and its text as the wiki holds it.
std::string titleof(int n) {
  // The literal is split because a hex escape takes every hex digit that follows, so the e would
  // join \x9F. The product scatters the numbers without repeats below 100003: 12 gives 95028, 13
  // gives 2944.
  return "Stra\xC3\x9F"
         "e " +
         std::to_string(n * 7919 % 100003);
}

std::string textof(int n) {
  if (n % 11 == 0) return "#REDIRECT [[Haus " + std::to_string(n) + "]]";
  std::string text;
  // 10 to 16 lines, so lengths vary: article 8 gets 11.
  for (int k = 0; k < 10 + n % 7; ++k)
    text += "'''Wort''' " + std::to_string(n * k) +
            " [[Haus|H\xC3\xA4user]] {{Vorlage|a=1}} \"zitat\" C:\\Pfad x < y & z\n";
  return text;
}

std::string sqlescaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\\' || c == '\'' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string xmlescaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string articledump(int count) {
  std::vector<std::string> records;
  for (int n = 1; n <= count; ++n) {
    std::string title = titleof(n);
    // Only the SQL form holds titles with underscores; the export keeps the spaces.
    for (char &c : title)
      if (c == ' ') c = '_';
    records.push_back(record(n, sqlescaped(title), sqlescaped(textof(n))));
  }
  return sqldump(records);
}

std::string articleexport(int count) {
  std::string out = "<?xml version=\"1.0\"?>\n<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.10/\">\n";
  for (int n = 1; n <= count; ++n)
    out += "  <page>\n    <title>" + xmlescaped(titleof(n)) + "</title>\n    <ns>0</ns>\n    <id>" + std::to_string(n) +
           "</id>\n    <revision>\n      <id>1</id>\n      <text xml:space=\"preserve\">" + xmlescaped(textof(n)) +
           "</text>\n    </revision>\n  </page>\n";
  return out + "</mediawiki>\n";
}
