// Writes the seed corpora of the fuzz targets from snippets of real dumps and
// exports:
//   fuzz_seeds OUTDIR DUMP...   (SQL dumps, and exports named *.xml)
// gives OUTDIR/conversion, text, tables, packed and export.  Seeds are made
// afresh for every run, so none is committed.
#include <bzlib.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzzinput.h"

namespace {

namespace fs = std::filesystem;

// Small enough to keep the fuzzers fast, long enough for whole records.
constexpr std::size_t textsnippet = 1500;
constexpr std::size_t dumpsnippet = 4000;
constexpr std::size_t snippetsperdump = 12;

int written = 0;

void seed(const fs::path &dir, std::string_view bytes) {
  std::ofstream out(dir / ("seed" + std::to_string(++written)), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readall(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every n-th place where pattern occurs, at most count of them.
std::vector<std::size_t> spread(const std::string &dump, std::string_view pattern, std::size_t count) {
  std::vector<std::size_t> all;
  for (std::size_t at = dump.find(pattern); at != std::string::npos; at = dump.find(pattern, at + 1)) all.push_back(at);
  std::vector<std::size_t> picked;
  std::size_t step = all.size() / count + 1;
  for (std::size_t i = 0; i < all.size() && picked.size() < count; i += step) picked.push_back(all[i]);
  return picked;
}

// Texts that reach every case of the converter at least once.
const char *const handmade[] = {
    "\\'\\'\\'Berlin\\'\\'\\' is the capital.\\n\\nIt has [[Spree|a river]].",
    "#REDIRECT [[Paris]]",
    "#redirect[[Paris]] #REDIREC x",
    "a\\n  \\r\\n  b\\n\\n\\n\\n\\n\\nc",
    "x\\'\\'\\'\\'\\'\\'y \\\"q\\\" \\\\ \\t",
    "a  b [[[b]]] c",
    "Stra\xC3\x9F" "e \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC0\x80 \xFF \xC2",
    "a<br>b<br/>c<BR clear=all>d</b>e<span>f</ g >h <",
    "Tom &amp; Jerry &AMP; &amp &nbsp; &#233; &#xE9; &#XE9; &#65; &#0; &#65536; &#-1; &#x; &#xZ; &#+65; &# 65; "
    "&#$41; &#65 ; &#1234567890123; &; &",
    "{| border=1 cellpadding=\\\"2\\\"\\n| x |} {x style=\\\"a:b\\\"|y} {x subclass=a y} {x class=a}b c} a{b}border=1 c",
    "{{{{ unbalanced",
    "text','more','",
    "&#1','2;",
};

std::string gzipped(std::string_view data) {
  std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string bzipped(std::string_view data) {
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char *>(data.data()), static_cast<unsigned>(data.size()), 1,
                           0, 0);
  out.resize(length);
  return out;
}

// The mode byte and damage place of the packed target, then the content.
std::string packedseed(std::uint8_t mode, std::uint16_t place, std::string_view content) {
  std::string out;
  out += static_cast<char>(mode);
  out += static_cast<char>(place >> 8);
  out += static_cast<char>(place & 0xFF);
  out += content;
  return out;
}

// What an SQL dump's quoted string stands for.
std::string unescaped(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\\' && i + 1 < quoted.size()) {
      char e = quoted[++i];
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out += c;
    }
  }
  return out;
}

// What an element's character data stands for, for the five entities.
std::string xmlunescaped(std::string_view text) {
  std::string out;
  static const std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto &[name, c] : entities)
      if (text.substr(i).starts_with(name)) {
        out += c;
        i += name.size() - 1;
        replaced = true;
        break;
      }
    if (!replaced) out += text[i];
  }
  return out;
}

// The character data of the first element named so from at on, or empty.
std::string elementtext(std::string_view xml, std::string_view name, std::size_t from, std::size_t before) {
  std::size_t open = xml.find("<" + std::string(name), from);
  if (open == std::string_view::npos || open >= before) return "";
  std::size_t start = xml.find('>', open);
  std::size_t end = xml.find("</" + std::string(name) + ">", start);
  if (start == std::string_view::npos || end == std::string_view::npos || xml[start - 1] == '/') return "";
  return xmlunescaped(xml.substr(start + 1, end - start - 1));
}

// Pages of the export target: title, ns and one revision with its text.
std::string exportpage(std::string_view title, std::string_view ns, std::string_view text) {
  std::string page(title);
  page += '\x1f';
  page += ns;
  page += '\x1f';
  page += 't';
  page += text;
  return page;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR DUMP...\n");
    return 2;
  }
  fs::path out = argv[1];
  fs::path conversion = out / "conversion", text = out / "text", tables = out / "tables", packed = out / "packed",
           exports = out / "export";
  for (const fs::path &dir : {conversion, text, tables, packed, exports}) fs::create_directories(dir);

  FixedTables fixed = fixedtables();
  std::uint8_t options = 0;
  auto dumpseed = [&](std::string_view dump) {
    // Options and spans change from seed to seed.
    options = static_cast<std::uint8_t>(options + 9);
    seed(conversion, joinparts(options, dump, fixed));
  };

  for (const char *t : handmade) {
    seed(text, t);
    seed(text, std::string(t) + "','rest");
    dumpseed(std::string("INSERT INTO cur VALUES (1,0,'Title_one','") + t + "','c',0,'u'),(2,0,'T2','x','c');\n");
  }
  dumpseed("");
  dumpseed("INSERT");
  dumpseed("INSERT (((((");
  dumpseed("INSERT (1,'Archiv:x','a','b'),(2,'Haus','a'),(3,'Haus','b'),(4,'__','c'),(5,' ','d'),(6,'J','j'),(7,'S','s')\n");

  // Each packing, in parts, piped, damaged, and compressed bytes as they are.
  std::uint8_t mode = 0;
  auto packedseeds = [&](std::string_view content) {
    for (std::uint8_t packing = 0; packing < 3; ++packing) {
      mode = static_cast<std::uint8_t>((mode + 8) & 0x3F);
      seed(packed, packedseed(static_cast<std::uint8_t>((mode & ~3) | packing), 0, content));
    }
    seed(packed, packedseed(0x40 | 1, 0x1234, content));
    seed(packed, packedseed(0x80, 0x0100, content));
    seed(packed, packedseed(3, 0, gzipped(content)));
    seed(packed, packedseed(3 | 4, 0, bzipped(content)));
  };
  packedseeds("");
  packedseeds("INSERT INTO cur VALUES (1,0,'T','a \\'b\\' [[c]]','x');\n");

  // Options from seed to seed; pages in the main namespace and in others.
  std::uint8_t exportoptions = 0;
  auto exportseed = [&](const std::string &pages) {
    exportoptions = static_cast<std::uint8_t>((exportoptions + 0x16) & 0x7E);
    seed(exports, std::string(1, static_cast<char>(exportoptions)) + pages);
  };
  exportseed(exportpage("Haus", "0", "ein [[Haus]] & <b>x</b> ]]> \"q\" 'a'\r\n\xC3\xA4") + "\x1e" +
             exportpage("Talk:Haus", "1", "talk") + "\x1e" + exportpage("Talk:Baum", "", "x") + "\x1e" +
             exportpage("Weg", " 0 ", "w") + "\x1f" "d\x1e" + exportpage("Zaun", "0", "") + "\x1f" "e\x1f" "tzwei");
  exportseed(exportpage("#REDIRECT", "0", "#REDIRECT [[Haus]]"));
  seed(exports,
       "\x01<mediawiki><page><title>A</title><ns>0</ns><revision><text>a</text></revision></page></mediawiki>");
  seed(exports, "\x01<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"v\">]><mediawiki><page><title>&e;</title>"
                "<revision><text>&#xE4;<![CDATA[<b>]]></text></revision></page></mediawiki>");

  for (int i = 2; i < argc; ++i) {
    std::string dump = readall(argv[i]);
    if (dump.empty()) continue;
    if (fs::path(argv[i]).extension() == ".xml") {
      // Raw pieces of the export, for every target that reads one, and its
      // pages as the structured input of the export target.
      seed(exports, "\x01" + dump.substr(0, dumpsnippet));
      packedseeds(dump.substr(0, dumpsnippet));
      std::string pages;
      std::size_t at = 0;
      for (int n = 0; n < 24; ++n) {
        std::size_t page = dump.find("<page>", at), end = dump.find("</page>", page);
        if (page == std::string::npos || end == std::string::npos) break;
        std::string title = elementtext(dump, "title", page, end), ns = elementtext(dump, "ns", page, end);
        std::string body = elementtext(dump, "text", page, end).substr(0, textsnippet);
        if (!pages.empty()) pages += '\x1e';
        pages += exportpage(title, ns, body);
        if (n % 6 == 5) {
          exportseed(pages);
          pages.clear();
        }
        at = end;
      }
      if (!pages.empty()) exportseed(pages);
      continue;
    }
    for (std::size_t at : spread(dump, "','", snippetsperdump)) seed(text, std::string_view(dump).substr(at + 3, textsnippet));
    std::size_t start = dump.find("INSERT");
    if (start != std::string::npos) {
      dumpseed(std::string_view(dump).substr(start, dumpsnippet));
      packedseeds(dump.substr(0, start + dumpsnippet));
    }
    // Records as pages of the export target.
    std::string pages;
    for (std::size_t at : spread(dump, "),(", snippetsperdump)) {
      std::size_t title = dump.find(",'", at), titleend = dump.find("','", title + 2);
      if (title == std::string::npos || titleend == std::string::npos) continue;
      std::string body = unescaped(std::string_view(dump).substr(titleend + 3, textsnippet));
      body = body.substr(0, body.find("','"));
      if (!pages.empty()) pages += '\x1e';
      pages += exportpage(unescaped(std::string_view(dump).substr(title + 2, titleend - title - 2)), "0", body);
    }
    exportseed(pages);
    for (std::size_t at : spread(dump, "),(", snippetsperdump))
      dumpseed("INSERT INTO cur VALUES " + dump.substr(at + 2, dumpsnippet));
  }

  seed(tables, std::string(fixed.utf8.begin(), fixed.utf8.end()));
  seed(tables, std::string(fixed.html.begin(), fixed.html.end()));
  seed(tables, std::string(fixed.table.begin(), fixed.table.end()));
  seed(tables, std::string(fixed.htmlesc.begin(), fixed.htmlesc.end()));
  seed(tables, std::string(100, '\xFF'));
  seed(tables, std::string(300, 'x') + "\r\nshort\x1a" "after");
  std::printf("fuzz_seeds: %d seeds in %s\n", written, out.string().c_str());
  return 0;
}
