// Turns an XPM picture, as it stands in a C or C++ source, into a Windows
// icon file, so the programs' icons are made from readable text at build
// time.  Usage: xpm2ico SOURCE ARRAY ICOFILE
//   SOURCE  a file holding `ARRAY[] = { "w h colours 1", ... };`
// The icon holds the picture as it is: 32 bits a pixel, with its
// transparent pixels ("None") in the mask.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row by row from the top
};

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "xpm2ico: %s\n", message.c_str());
  std::exit(1);
}

// The string literals of the array's initialiser, in order.
std::vector<std::string> xpmstrings(const std::string &source, const std::string &array) {
  std::size_t at = source.find(array + "[]");
  if (at == std::string::npos) fail("no array " + array);
  at = source.find('{', at);
  std::size_t end = source.find("};", at);
  if (at == std::string::npos || end == std::string::npos) fail("no initialiser for " + array);
  std::vector<std::string> strings;
  while ((at = source.find('"', at)) < end) {
    std::size_t close = source.find('"', at + 1);
    if (close == std::string::npos || close > end) fail("unterminated string in " + array);
    strings.push_back(source.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  return strings;
}

std::uint32_t colourof(const std::string &spec) {
  std::istringstream words(spec);
  std::string key, value;
  while (words >> key >> value) {
    if (key != "c") continue;
    if (value == "None" || value == "none") return 0;
    if (value.size() == 7 && value[0] == '#')
      return 0xFF000000u | static_cast<std::uint32_t>(std::stoul(value.substr(1), nullptr, 16));
    fail("colour " + value + " is not #RRGGBB or None");
  }
  fail("no colour in \"" + spec + "\"");
}

Picture parsexpm(const std::vector<std::string> &strings) {
  if (strings.empty()) fail("empty picture");
  Picture picture;
  int colours = 0, perpixel = 0;
  std::istringstream header(strings[0]);
  if (!(header >> picture.width >> picture.height >> colours >> perpixel) || perpixel != 1 || picture.width <= 0 ||
      picture.width > 256 || picture.height <= 0 || picture.height > 256)
    fail("header \"" + strings[0] + "\" is not \"w h colours 1\" of at most 256 by 256");
  if (strings.size() != static_cast<std::size_t>(1 + colours + picture.height)) fail("wrong number of rows");
  std::map<char, std::uint32_t> palette;
  for (int i = 1; i <= colours; ++i) {
    if (strings[i].empty()) fail("empty colour line");
    palette[strings[i][0]] = colourof(strings[i].substr(1));
  }
  for (int y = 0; y < picture.height; ++y) {
    const std::string &row = strings[1 + colours + y];
    if (row.size() != static_cast<std::size_t>(picture.width))
      fail("row " + std::to_string(y) + " has the wrong width");
    for (char c : row) {
      auto colour = palette.find(c);
      if (colour == palette.end()) fail(std::string("pixel '") + c + "' has no colour");
      picture.pixels.push_back(colour->second);
    }
  }
  return picture;
}

void put16(std::string &out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void put32(std::string &out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// An icon directory with one image: a bitmap header of twice the height, the
// colours bottom row first, then the mask (1 = transparent), rows padded to
// four bytes.
std::string iconfile(const Picture &picture) {
  auto width = static_cast<std::uint32_t>(picture.width);
  auto height = static_cast<std::uint32_t>(picture.height);
  std::uint32_t maskrow = (width + 31) / 32 * 4;
  std::uint32_t imagesize = 40 + width * height * 4 + maskrow * height;
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  out.push_back(static_cast<char>(width & 0xFF));  // 256 is written as 0
  out.push_back(static_cast<char>(height & 0xFF));
  out.push_back(0);
  out.push_back(0);
  put16(out, 1);
  put16(out, 32);
  put32(out, imagesize);
  put32(out, 22);
  put32(out, 40);
  put32(out, width);
  put32(out, height * 2);
  put16(out, 1);
  put16(out, 32);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (std::uint32_t y = height; y-- > 0;)
    for (std::uint32_t x = 0; x < width; ++x) put32(out, picture.pixels[y * width + x]);
  for (std::uint32_t y = height; y-- > 0;) {
    std::string row(maskrow, '\0');
    for (std::uint32_t x = 0; x < width; ++x)
      if ((picture.pixels[y * width + x] >> 24) == 0) row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> (x % 8));
    out += row;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) fail("usage: xpm2ico SOURCE ARRAY ICOFILE");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) fail(std::string("cannot read ") + argv[1]);
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string icon = iconfile(parsexpm(xpmstrings(source, argv[2])));
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(icon.data(), static_cast<std::streamsize>(icon.size()));
  out.close();
  if (!out) fail(std::string("cannot write ") + argv[3]);
  return 0;
}
