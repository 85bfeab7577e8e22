// Turns an XPM picture, as it stands in a C or C++ source, into a PNG file,
// so the editor's desktop icon is made from the same text as its window icon.
// Usage: iconpng SOURCE ARRAY PNGFILE
#include <QImage>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const std::string &message) {
  std::fprintf(stderr, "iconpng: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return fail("usage: iconpng SOURCE ARRAY PNGFILE");
  std::ifstream in(argv[1], std::ios::binary);
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = source.find(std::string(argv[2]) + "[]");
  if (at == std::string::npos) return fail(std::string("no array ") + argv[2]);
  at = source.find('{', at);
  std::size_t end = source.find("};", at);
  if (at == std::string::npos || end == std::string::npos) return fail("no initialiser");
  // The string literals of the initialiser, in order; XPM text has no escapes.
  std::vector<std::string> strings;
  while ((at = source.find('"', at)) < end) {
    std::size_t close = source.find('"', at + 1);
    if (close == std::string::npos || close > end) return fail("unterminated string");
    strings.push_back(source.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  std::vector<const char *> rows;
  for (const std::string &s : strings) rows.push_back(s.c_str());
  QImage image(rows.data());
  if (image.isNull()) return fail("not an XPM picture");
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) return fail(std::string("cannot write ") + argv[3]);
  return 0;
}
