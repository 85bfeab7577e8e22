// Clean mode's names: namespace prefixes, redirect words, template namespaces
// and language codes, from the wiki, names.lxt and the export, kept folded.
#include "converter/markup/cleaning.h"

#include <algorithm>

#include "converter/base/platform.h"
#include "tablefile/tablefile.h"

namespace cleanrules {

namespace {

// An interlanguage prefix is a language code: two or three small letters, or
// small letters with hyphens up to this length (zh-min-nan, zh-classical).
constexpr std::int64_t languagereach = 12;

// The canonical names MediaWiki accepts on every wiki, whatever its language.
constexpr std::string_view canonicaldropped[] = {"file", "image", "media", "category"};

constexpr std::string_view canonicaltemplates[] = {"template"};

constexpr std::string_view canonicalredirects[] = {"#redirect"};

bool isnameof(const std::vector<std::string> &sorted, std::string_view name) {
  return std::binary_search(sorted.begin(), sorted.end(), name, ShorterFirst());
}

void sortnames(std::vector<std::string> &names) { std::sort(names.begin(), names.end(), ShorterFirst()); }

bool islanguage(std::string_view name) {
  if (name.size() < 2 || static_cast<std::int64_t>(name.size()) > languagereach) return false;
  bool hyphen = false;
  for (char ch : name) {
    if (ch == '-') {
      hyphen = true;
    } else if (ch < 'a' || ch > 'z') {
      return false;
    }
  }
  return name[0] != '-' && (hyphen || name.size() <= 3);
}

void addname(std::vector<std::string> &to, std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '_')) name.remove_suffix(1);
  while (!name.empty() && (name.front() == ' ' || name.front() == '_')) name.remove_prefix(1);
  if (name.empty() || static_cast<std::int64_t>(name.size()) > namereach) return;
  std::string folded = cleanfold(name);
  if (std::find(to.begin(), to.end(), folded) == to.end()) to.push_back(std::move(folded));
}

}  // namespace

void foldinto(const std::uint8_t *at, std::size_t n, std::uint8_t *out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = at[i];
    out[i] = b == '_' ? ' ' : lower(b);
    if ((b != 0xC3 && b != 0xD0) || i + 1 >= n) continue;
    std::uint8_t c = at[i + 1];
    out[i + 1] = c;
    if (b == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97) {
      out[i + 1] = static_cast<std::uint8_t>(c + 0x20);  // À..Þ
    } else if (b == 0xD0 && c >= 0x90 && c <= 0x9F) {
      out[i + 1] = static_cast<std::uint8_t>(c + 0x20);  // А..П
    } else if (b == 0xD0 && c >= 0xA0 && c <= 0xAF) {
      out[i] = 0xD1;
      out[i + 1] = static_cast<std::uint8_t>(c - 0x20);  // Р..Я
    } else if (b == 0xD0 && c >= 0x80 && c <= 0x8F) {
      out[i] = 0xD1;
      out[i + 1] = static_cast<std::uint8_t>(c + 0x10);  // Ѐ..Џ
    }
    ++i;
  }
}

// The language codes of names.lxt, or without them a code's shape.
bool isinterwiki(const CleanNames &names, const std::uint8_t *folded, std::size_t length, std::string_view raw) {
  if (names.interwiki.empty()) return islanguage(raw);
  std::string_view name(reinterpret_cast<const char *>(folded), length);
  return isnameof(names.interwiki, name);
}

bool isdroppedname(const CleanNames &names, const std::uint8_t *folded, std::size_t length) {
  std::string_view name(reinterpret_cast<const char *>(folded), length);
  return isnameof(names.droppedsorted, name);
}

}  // namespace cleanrules

using namespace cleanrules;

std::string cleanfold(std::string_view name) {
  std::string out(name.size(), '\0');
  foldinto(reinterpret_cast<const std::uint8_t *>(name.data()), name.size(),
           reinterpret_cast<std::uint8_t *>(out.data()));
  return out;
}

void cleannames(CleanNames &names, const std::vector<std::uint8_t> &table) {
  names = CleanNames{};
  for (std::string_view name : canonicaldropped) addname(names.dropped, name);
  for (std::string_view word : canonicalredirects) addname(names.redirects, word);
  for (std::string_view name : canonicaltemplates) addname(names.templates, name);
  for (const std::string &line : splitlines(table)) {
    std::string_view text(line);
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view kind = text.substr(0, blank), name = text.substr(blank + 1);
    if (kind == "file" || kind == "media" || kind == "category") {
      addname(names.dropped, name);
    } else if (kind == "redirect") {
      addname(names.redirects, name);
    } else if (kind == "template") {
      addname(names.templates, name);
    } else if (kind == "interwiki") {
      addname(names.interwiki, name);
    }
  }
  // Every link with a colon is looked up: hundreds of names are searched, not walked.
  sortnames(names.interwiki);
  names.droppedsorted = names.dropped;
  sortnames(names.droppedsorted);
}

void cleanload(CleanNames &names, const std::string &programdirectory) {
  FileBytes file = readfile(pathof(programdirectory + namestablename));
  cleannames(names, file.status == FileStatus::ok ? file.bytes : std::vector<std::uint8_t>{});
}

void cleannamespace(CleanNames &names, std::int64_t key, std::string_view name) {
  // Media (-2), File (6) and Category (14) are the same numbers on every wiki.
  if (key == -2 || key == 6 || key == 14) {
    addname(names.dropped, name);
    names.droppedsorted = names.dropped;
    sortnames(names.droppedsorted);
  }
  if (key == 10) addname(names.templates, name);
}
