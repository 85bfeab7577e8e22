// Clean mode's links: "[[...]]" read as text or dropped whole (files,
// categories, interlanguage links), and external links "[url label]".
#include "converter/markup/cleaning.h"

#include <algorithm>
#include <vector>

namespace cleanrules {

namespace {

// A link whose target ends so is a file link, under whatever namespace name.
constexpr std::string_view fileextensions[] = {".jpg", ".jpeg", ".png", ".gif", ".svg", ".tif", ".tiff", ".webp",
                                               ".ogg", ".oga", ".ogv", ".webm", ".mp3", ".flac", ".wav", ".pdf",
                                               ".djvu", ".mid", ".midi", ".xcf", ".stl"};

// So is one whose first parameter is an image option, in the wikis' languages.
constexpr std::string_view imageoptions[] = {
    "thumb", "thumbnail", "frame", "framed", "frameless", "upright", "left", "right", "center", "centre", "none",
    "border", "mini", "miniatur", "hochkant", "rechts", "links", "zentriert", "ohne", "rahmenlos", "gerahmt",
    "vignette", "gauche", "droite", "centré", "néant", "cadre", "redresse", "miniaturadeimagen", "miniatura",
    "izquierda", "derecha", "centro", "ninguno", "marco", "sinistra", "destra", "nessuno", "miniatuur", "gecentreerd",
    "geen", "mały", "lewo", "prawo", "centruj", "brak", "miniaturadaimagem", "esquerda", "direita", "miniatyr",
    "vänster", "höger", "mitten", "ingen", "мини", "миниатюра", "слева", "справа", "центр", "без", "мініатюра",
    "ліворуч", "праворуч", "μικρογραφία", "αριστερά", "δεξιά", "サムネイル", "左", "右", "中央", "なし", "缩略图",
    "縮圖", "居中", "无", "thumbnail", "küçükresim", "sol", "sağ", "náhled", "vlevo", "vpravo", "bélyeg", "balra",
    "jobbra", "pienoiskuva", "vasen", "oikea", "miniatyr", "venstre", "høyre", "højre", "섬네일", "왼쪽", "오른쪽",
    "jmpl", "kiri", "kanan", "нахлед", "ממוזער", "שמאל", "ימין", "بندانگشتی", "چپ",
    "راست", "مصغر", "يسار", "يمين"};

// What an external link's address may begin with, in any case.
constexpr std::string_view schemes[] = {
    "http://", "https://", "//",      "ftp://",  "ftps://", "sftp://",  "mailto:", "news:",   "irc://",
    "ircs://", "gopher://", "nntp://", "telnet://", "git://", "svn://",  "mms://",  "ssh://", "worldwind://",
    "urn:",    "xmpp:",    "sip:",    "sips:",   "sms:",    "tel:",     "geo:",    "magnet:", "bitcoin:"};

}  // namespace

bool isurlat(const std::uint8_t *at) {
  for (std::string_view scheme : schemes) {
    std::size_t i = 0;
    while (i < scheme.size() && lower(at[i]) == static_cast<std::uint8_t>(scheme[i])) ++i;
    if (i == scheme.size()) return true;
  }
  return false;
}

// A link target shown so far (from mark on) that names a file by its
// extension, or a first parameter (at[0] on, after the "|") that is an
// image option: a file link in any language.
[[gnu::noinline]] bool isfiletarget(Cleaning &c, const LinkFrame &link, const std::uint8_t *at) {
  std::string_view target(reinterpret_cast<const char *>(c.text.bytes + link.mark),
                          static_cast<std::size_t>(c.text.length - link.mark));
  std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::size_t dot = target.rfind('.');
  for (std::string_view extension : fileextensions) {
    if (dot == std::string_view::npos || target.size() - dot != extension.size()) continue;
    std::string_view tail = target.substr(target.size() - extension.size());
    bool same = true;
    for (std::size_t k = 0; k < extension.size() && same; ++k)
      same = lower(static_cast<std::uint8_t>(tail[k])) == static_cast<std::uint8_t>(extension[k]);
    if (same) return true;
  }
  if (!at) return false;
  std::int64_t n = 0;
  while (n < namereach && at[n] != '|' && at[n] != ']' && at[n] != 0 && at[n] != '\\' && at[n] != '\'') ++n;
  if (n == namereach || n == 0 || (at[n] != '|' && at[n] != ']')) return false;
  std::int64_t first = 0, last = n;
  while (first < last && at[first] == ' ') ++first;
  while (last > first && at[last - 1] == ' ') --last;
  std::uint8_t folded[namereach];
  foldinto(at + first, static_cast<std::size_t>(last - first), folded);
  std::string_view option(reinterpret_cast<const char *>(folded), static_cast<std::size_t>(last - first));
  // "220px", "220x124px", "x124px"
  if (option.size() > 2 && option.ends_with("px") &&
      option.find_first_not_of("0123456789x") == option.size() - 2)
    return true;
  if (option.starts_with("upright")) return true;
  static const std::vector<std::string_view> sorted = [] {
    std::vector<std::string_view> v(std::begin(imageoptions), std::end(imageoptions));
    std::sort(v.begin(), v.end(), ShorterFirst());
    return v;
  }();
  return std::binary_search(sorted.begin(), sorted.end(), option, ShorterFirst());
}

// A file link found so at its "|" or "]]" goes whole from its "[[" on.
[[gnu::noinline]] void dropfilelink(Cleaning &c) {
  CleanArticle &a = c.a;
  cut(c, toplink(a)->mark);
  droppending(a, a.linkcount);
  --a.linkcount;
  a.brackets = 2;
}

// "[[": a link read as text, or a file, category or interlanguage link that goes whole.
[[gnu::noinline]] void linkstart(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  const std::uint8_t *at = here(w);
  std::int64_t i = 2;
  while (at[i] == ' ' && i < 8) ++i;
  bool colon = at[i] == ':';
  if (colon) ++i;
  std::int64_t from = i, end = -1;
  for (std::int64_t k = from; k < from + namereach; ++k) {
    std::uint8_t b = at[k];
    if (b == ':') {
      end = k;
      break;
    }
    if (b == '|' || b == '[' || b == ']' || b == '{' || b == '}' || b == '<' || b == '\\' || b == 0) break;
  }
  bool named = end > from && !colon;
  if (named) {
    std::int64_t last = end;
    while (last > from && at[last - 1] == ' ') --last;
    std::uint8_t folded[namereach];
    std::size_t length = static_cast<std::size_t>(last - from);
    foldinto(at + from, length, folded);
    std::string_view raw(reinterpret_cast<const char *>(at + from), length);
    if (isdroppedname(c.names, folded, length) || isinterwiki(c.names, folded, length, raw)) {
      a.brackets = 2;
      advance(w, 2);
      return;
    }
  }
  if (a.linkcount == linkdepthlimit) {
    advance(w, 2);
    return;
  }
  pushlink(c, LinkPart::target);
  toplink(a)->named = named;
  // "[[:Category:X]]" shows "Category:X": the leading colon only makes it a link.
  advance(w, colon ? i : 2);
}

}  // namespace cleanrules
