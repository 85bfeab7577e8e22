#include "tabletool/charset.h"

#include <iconv.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace {

const iconv_t noconverter = reinterpret_cast<iconv_t>(-1);

iconv_t descriptor(void *p) { return p ? static_cast<iconv_t>(p) : noconverter; }

// iconv's transliteration rules come from the LC_CTYPE of the current
// locale; C.UTF-8 makes the result the same on every machine, whatever the
// user's own locale says.
bool translitlocale() {
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr || std::setlocale(LC_CTYPE, "C.utf8") != nullptr;
}

bool runconverter(iconv_t cd, std::uint32_t code, std::string &bytes) {
  char in[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                static_cast<char>((code >> 16) & 0xFF), static_cast<char>(code >> 24)};
  char out[32];
  char *inp = in;
  char *outp = out;
  std::size_t inleft = sizeof in;
  std::size_t outleft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1)) return false;
  // Stateful encodings may owe a byte sequence that returns to their initial state.
  if (iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<std::size_t>(-1)) return false;
  bytes.assign(out, static_cast<std::size_t>(outp - out));
  return true;
}

}  // namespace

std::string opencharset(std::string_view name, Charset &charset) {
  closecharset(charset);
  charset.name = std::string(name);
  iconv_t strict = iconv_open(charset.name.c_str(), "UTF-32LE");
  if (strict == noconverter) {
    return errno == EINVAL ? "iconv does not know the encoding " + charset.name : std::strerror(errno);
  }
  charset.strict = strict;
  if (!translitlocale()) {
    charset.translitproblem = "transliteration needs the C.UTF-8 locale, which is not installed";
    return {};
  }
  iconv_t translit = iconv_open((charset.name + "//TRANSLIT").c_str(), "UTF-32LE");
  if (translit == noconverter) {
    charset.translitproblem = "iconv cannot transliterate into " + charset.name;
    return {};
  }
  charset.translit = translit;
  return {};
}

void closecharset(Charset &charset) {
  if (charset.strict) iconv_close(descriptor(charset.strict));
  if (charset.translit) iconv_close(descriptor(charset.translit));
  charset.strict = nullptr;
  charset.translit = nullptr;
  charset.translitproblem.clear();
}

bool convertcode(Charset &charset, std::uint32_t code, bool transliterate, std::string &bytes) {
  if (!charset.strict) return false;
  bool done = runconverter(descriptor(charset.strict), code, bytes);
  if (!done && transliterate && charset.translit) {
    // With //TRANSLIT iconv writes "?" for what it cannot transliterate.
    done = runconverter(descriptor(charset.translit), code, bytes) && bytes != "?";
  }
  // A 0 byte would vanish when the converter reads the record.
  return done && !bytes.empty() && bytes.size() <= 10 && bytes.find('\0') == std::string::npos;
}
