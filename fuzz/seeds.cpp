// Writes the seed corpora of the fuzz targets from snippets of real dumps:
//   fuzz_seeds OUTDIR DUMP...
// gives OUTDIR/conversion, OUTDIR/text and OUTDIR/tables.  Seeds are made
// afresh for every run, so none is committed.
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

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR DUMP...\n");
    return 2;
  }
  fs::path out = argv[1];
  fs::path conversion = out / "conversion", text = out / "text", tables = out / "tables";
  for (const fs::path &dir : {conversion, text, tables}) fs::create_directories(dir);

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

  for (int i = 2; i < argc; ++i) {
    std::string dump = readall(argv[i]);
    if (dump.empty()) continue;
    for (std::size_t at : spread(dump, "','", snippetsperdump)) seed(text, std::string_view(dump).substr(at + 3, textsnippet));
    std::size_t start = dump.find("INSERT");
    if (start != std::string::npos) dumpseed(std::string_view(dump).substr(start, dumpsnippet));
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
