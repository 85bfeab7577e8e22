/*
 * Translates between the readable table sources and the bytes of the table files, in both
 * directions. For compiling, a source is read with its includes into a list of split lines, and
 * one compile function per kind checks them and appends records or text lines to the output.
 * Problems are collected in Diagnostics with file and line, and a table that gained an error comes
 * out empty. For printing, the bytes are parsed and written back in the source syntax, with
 * oddities put into notes. The quoting functions and the field splitter share one syntax, so they
 * have to change together. Building a preset compiles the code-point table first, because the
 * entity table takes its texts from it.
 */
#include "tabletool/tabletext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "tablefile/utf8.h"
#include "tabletool/charset.h"

namespace {

// What the converter can use; more entries are loaded only as far as they fit.
constexpr std::size_t tagfilelimit = tagcapacity - 1;  // the converter adds "/" as the last

// Holds either an error or at least one field: readsource drops lines without fields. The compile
// functions call badline first and may then use fields[0] without a size check.
struct SourceLine {
  std::string where;  // "file:line"
  std::vector<SourceField> fields;
  std::string error;  // kept in place, so errors come out in line order
};

// Always two digits, the form that splitfields expects after \x.
std::string hexbyte(std::uint8_t b) {
  char s[8];
  std::snprintf(s, sizeof s, "%02X", b);
  return s;
}

// Pads to at least four digits, so the result can be read back by parsecode.
std::string codename(std::uint32_t code) {
  char s[16];
  std::snprintf(s, sizeof s, "U+%04X", code);
  return s;
}

// Encodes whatever it is given, surrogates included, so callers ask visiblecode first. U+00E4
// gives 0xC0 | 3 = C3 and 0x80 | 0x24 = A4.
std::string utf8of(std::uint32_t code) {
  std::string s;
  if (code < 0x80) {
    s.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (code >> 6)));
    s.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (code >> 12)));
    s.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (code >> 18)));
    s.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return s;
}

// Characters that print as nothing or as a blank would make the text form
// unreadable; they are shown as escapes.
bool visiblecode(std::uint32_t c) {
  // The first test also covers ASCII. quotetext handles printable ASCII before it asks here, and
  // printmappings thereby adds no remark to ASCII codes.
  if (c < 0xA1 || c == 0xAD) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0x0300 && c <= 0x036F) return false;  // combining marks attach to the quote
  if (c >= 0x1AB0 && c <= 0x1AFF) return false;
  if (c >= 0x1DC0 && c <= 0x1DFF) return false;
  if (c >= 0x20D0 && c <= 0x20FF) return false;
  if (c >= 0xFE20 && c <= 0xFE2F) return false;
  if (c == 0x1680 || c == 0x180E || c == 0x3000 || c == 0x3164 || c == 0xFEFF) return false;
  // U+2010 to U+2027, with the dashes and curly quotes, lie between this range and the next and
  // stay visible.
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
  if (c >= 0xFE00 && c <= 0xFE0F) return false;
  if (c >= 0xFFF0 && c <= 0xFFFF) return false;
  return c <= 0x10FFFF;
}

// Looks at ASCII letters alone; the bytes of a non-ASCII lower-case letter do not count.
bool haslower(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool haslinebyte(std::string_view s) {
  // Besides the line ends, 1A counts because it ends a text table when it is read (see noteeof);
  // an entry holding it would cut off the rest.
  return s.find_first_of(std::string_view("\n\r\x1A", 3)) != std::string_view::npos;
}

// Quotes turn a directive into plain data: "include" in quotes can be a tag name, while the bare
// word includes a file. fieldtext relies on this when it quotes such words.
bool isword(const SourceField &f, std::string_view word) { return !f.quoted && f.bytes == word; }

// Leaves v untouched when c is no hex digit, so callers must test the result before using it.
bool hexvalue(char c, std::uint32_t &v) {
  if (c >= '0' && c <= '9') v = static_cast<std::uint32_t>(c - '0');
  else if (c >= 'A' && c <= 'F') v = static_cast<std::uint32_t>(c - 'A' + 10);
  else if (c >= 'a' && c <= 'f') v = static_cast<std::uint32_t>(c - 'a' + 10);
  else return false;
  return true;
}

// U+XXXX, one to six hex digits, at most U+FFFF.
bool parsecode(std::string_view s, std::uint32_t &code, std::string &error) {
  // Three to eight characters means one to six digits after "U+", so the value stays below 2^24
  // and cannot overflow while it is built up.
  if (s.size() < 3 || s.size() > 8 || (s[0] != 'U' && s[0] != 'u') || s[1] != '+') {
    error = "'" + std::string(s) + "' is no code point (write U+00E4)";
    return false;
  }
  code = 0;
  for (char c : s.substr(2)) {
    std::uint32_t v;
    if (!hexvalue(c, v)) {
      error = "'" + std::string(s) + "' is no code point (write U+00E4)";
      return false;
    }
    // For U+00E4 the value runs 0, 0, 14 and then 14 * 16 + 4 = 228.
    code = code * 16 + v;
  }
  // The code becomes an index into the 65536 slots and a 16-bit record field. U+1F600 is 128512
  // and is refused here.
  if (code > 0xFFFF) {
    error = std::string(s) + " lies beyond U+FFFF, which the table cannot hold";
    return false;
  }
  return true;
}

// A single code is a range of one. Each end needs its own "U+", so "U+00E4..00E6" is refused. Both
// ends are at most U+FFFF, which lets 32-bit loops count past the last one and stop.
bool parserange(std::string_view s, std::uint32_t &first, std::uint32_t &last, std::string &error) {
  std::size_t dots = s.find("..");
  if (dots == std::string_view::npos) {
    if (!parsecode(s, first, error)) return false;
    last = first;
    return true;
  }
  if (!parsecode(s.substr(0, dots), first, error) || !parsecode(s.substr(dots + 2), last, error)) return false;
  if (last < first) {
    error = "the range " + std::string(s) + " runs backwards";
    return false;
  }
  return true;
}

// Gives the message some text even when the file's status comes without one.
std::string readproblem(const FileBytes &file) { return file.error.empty() ? "cannot be read" : file.error; }

// The lines of a source file with its includes expanded in place; comments
// and empty lines are gone.
void readsource(const std::filesystem::path &file, std::vector<SourceLine> &lines, Diagnostics &d,
                std::vector<std::filesystem::path> &open, const std::string &includedfrom) {
  std::error_code ec;
  // Two spellings of one path, such as "a.txt" and "x/../a.txt", must compare equal, or an include
  // loop would go unnoticed for a round. When the path cannot be resolved it is used as given.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
  if (ec) canonical = file;
  // open holds the chain of files being read at this moment, not those already finished. A file
  // may therefore be included twice in a row, but not from within itself.
  if (std::find(open.begin(), open.end(), canonical) != open.end()) {
    lines.push_back({includedfrom, {}, file.string() + " includes itself"});
    return;
  }
  FileBytes bytes = readfile(file);
  if (bytes.status != FileStatus::ok) {
    // The outermost file has no including line to stand at, so its problem goes straight into the
    // diagnostics. For an included file the error is queued as a line and appears in its place
    // among the others.
    if (includedfrom.empty()) d.errors.push_back(file.string() + ": " + readproblem(bytes));
    else lines.push_back({includedfrom, {}, "cannot read " + file.string() + ": " + readproblem(bytes)});
    return;
  }
  // Pushed after the early returns above, so that each push is matched by the pop at the end.
  open.push_back(canonical);
  std::string_view text(reinterpret_cast<const char *>(bytes.bytes.data()), bytes.bytes.size());
  // A UTF-8 byte order mark would otherwise become part of the first word.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is still read, and a final line feed adds no empty line
    // after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // Sources with CRLF line ends read the same as those with LF; splitfields would refuse the
    // stray control byte.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    SourceLine source;
    source.where = file.string() + ":" + std::to_string(number);
    source.error = splitfields(line, source.fields);
    if (!source.error.empty()) {
      lines.push_back(std::move(source));
      continue;
    }
    if (source.fields.empty()) continue;
    if (isword(source.fields[0], "include")) {
      if (source.fields.size() != 2) {
        source.error = "include takes one file name";
        lines.push_back(std::move(source));
        continue;
      }
      // The name is looked up beside the including file, not in the working directory. The
      // position of the include line goes along for errors about opening the file.
      readsource(file.parent_path() / source.fields[1].bytes, lines, d, open, source.where);
      continue;
    }
    lines.push_back(std::move(source));
  }
  open.pop_back();
}

// Adds to d just the failure to read the outermost file; errors in lines stay in the result until
// badline reports them.
std::vector<SourceLine> loadsource(const std::filesystem::path &file, Diagnostics &d) {
  std::vector<SourceLine> lines;
  std::vector<std::filesystem::path> open;
  readsource(file, lines, d, open, {});
  return lines;
}

// A line that could not be read is reported where it stands.
bool badline(const SourceLine &line, Diagnostics &d) {
  if (line.error.empty()) return false;
  d.errors.push_back(line.where + ": " + line.error);
  return true;
}

void appendbytes(std::vector<std::uint8_t> &out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

template <std::size_t N>
void appendbytes(std::vector<std::uint8_t> &out, const std::array<std::uint8_t, N> &a) {
  out.insert(out.end(), a.begin(), a.end());
}

// Texts are gathered in slots by code and written at the end, so records come out in ascending
// order whatever the order of the source. A later line replaces what an earlier one gave the same
// code.
bool compilemappings(const std::vector<SourceLine> &lines, std::vector<std::uint8_t> &out, Diagnostics &d) {
  MappingSlots slots;
  Charset charset;
  // d may already hold errors from other tables of a preset, so success means that no error was
  // added since this point, not that the list is empty.
  std::size_t errors = d.errors.size();
  for (const SourceLine &line : lines) {
    if (badline(line, d)) continue;
    const auto &f = line.fields;
    if (isword(f[0], "encoding")) {
      if (f.size() != 2) {
        d.errors.push_back(line.where + ": encoding takes one name");
        continue;
      }
      // The character set applies to the lines after this one, until another encoding line
      // replaces it.
      std::string problem = opencharset(f[1].bytes, charset);
      if (!problem.empty()) d.errors.push_back(line.where + ": " + problem);
      continue;
    }
    std::uint32_t first = 0, last = 0;
    std::string error;
    if (f[0].quoted || !parserange(f[0].bytes, first, last, error)) {
      // error is still empty when the first field is quoted, because parserange was not called
      // then.
      d.errors.push_back(line.where + ": " + (error.empty() ? "a line begins with a code point (U+00E4)" : error));
      continue;
    }
    if (f.size() != 2) {
      d.errors.push_back(line.where + ": a code point takes one text, in double quotes");
      continue;
    }
    if (f[1].quoted) {
      if (f[1].bytes.size() > mappingtextsize) {
        d.errors.push_back(line.where + ": the text has " + std::to_string(f[1].bytes.size()) +
                           " bytes; at most 10 fit");
        continue;
      }
      // encodemapping brings the text to its fixed width. The first two bytes of the record are
      // the code, here a dummy 0, and are skipped.
      auto record = encodemapping(0, f[1].bytes);
      std::array<std::uint8_t, mappingtextsize> text;
      std::memcpy(text.data(), record.data() + 2, mappingtextsize);
      // Each code of the range gets the same text: U+2010..U+2012 "-" fills three slots.
      for (std::uint32_t c = first; c <= last; ++c) slots.text[c] = text;
      continue;
    }
    bool translit = isword(f[1], "translit");
    if (!translit && !isword(f[1], "iconv")) {
      d.errors.push_back(line.where + ": '" + f[1].bytes + "' is neither iconv nor translit; a text stands in double quotes");
      continue;
    }
    if (!charset.strict) {
      d.errors.push_back(line.where + ": " + f[1].bytes + " needs an encoding line before it");
      continue;
    }
    if (translit && !charset.translitproblem.empty()) {
      d.errors.push_back(line.where + ": " + charset.translitproblem);
      continue;
    }
    std::string bytes;
    for (std::uint32_t c = first; c <= last; ++c) {
      // A code that the character set lacks is skipped, so a text set by an earlier line stays. A
      // broad translit line can thus be followed by an iconv line that replaces what the set holds
      // itself.
      if (!convertcode(charset, c, translit, bytes)) continue;
      // Cleared first, because a shorter text would leave the tail of the old one: "x" copied over
      // "abc" would read "xbc".
      slots.text[c] = {};
      // convertcode promises at most ten bytes, which is what fits into a slot.
      std::memcpy(slots.text[c].data(), bytes.data(), bytes.size());
    }
  }
  // Done before the error check, so the character set is released on both ways out.
  closecharset(charset);
  if (d.errors.size() != errors) return false;
  // The counter is wider than 16 bits, since a 16-bit one would wrap after 65535 and the loop
  // would not end.
  for (std::uint32_t c = 0; c < 65536; ++c) {
    const auto &text = slots.text[c];
    // Ten zero bytes stand for "no text"; such codes get no record.
    if (std::all_of(text.begin(), text.end(), [](std::uint8_t b) { return b == 0; })) continue;
    MappingRecord record;
    record.code = static_cast<std::uint16_t>(c);
    record.text = text;
    appendbytes(out, encodemapping(record));
  }
  return true;
}

// A warning for an entry that an earlier one always takes first.
struct Earlier {
  std::string name;
  std::string where;
};

// The earlier entry wins when it equals the start of the new one: after "BR", both "BRX" and a
// second "BR" are reported. The other order is fine, so longer names belong before their shorter
// beginnings. Empty earlier names are passed over, as they would match everything.
void checkprefix(const std::vector<Earlier> &earlier, const std::string &name, const std::string &where,
                 const char *what, Diagnostics &d) {
  for (const Earlier &e : earlier) {
    if (!e.name.empty() && name.compare(0, e.name.size(), e.name) == 0) {
      d.warnings.push_back(where + ": " + what + " " + fieldtext(name) + " never fits: " + fieldtext(e.name) +
                           " at " + e.where + " comes first and fits wherever it does");
      return;
    }
  }
}

// Tags keep their source order in the table, because the first one that fits is taken. Entries
// that can never fit are still written and just cause a warning.
bool compiletags(const std::vector<SourceLine> &lines, std::vector<std::uint8_t> &out, Diagnostics &d) {
  std::size_t errors = d.errors.size();
  std::vector<Earlier> earlier;
  for (const SourceLine &line : lines) {
    if (badline(line, d)) continue;
    const auto &f = line.fields;
    if (f.size() != 2 || !f[1].quoted) {
      d.errors.push_back(line.where + ": a tag line holds a name and a replacement in double quotes");
      continue;
    }
    const std::string &name = f[0].bytes;
    const std::string &replacement = f[1].bytes;
    if (name.size() > tagfieldsize || replacement.size() > tagfieldsize) {
      d.errors.push_back(line.where + ": names and replacements of tags have at most 15 bytes");
      continue;
    }
    if (name.empty()) {
      d.warnings.push_back(line.where + ": an empty tag name never fits");
    } else if (haslower(name)) {
      d.warnings.push_back(line.where + ": the tag name " + fieldtext(name) +
                           " holds lower-case letters and never fits (tags are compared upper-cased)");
    } else {
      checkprefix(earlier, name, line.where, "the tag", d);
    }
    // Entries that never fit are recorded too, since they use up a place in the converter's list.
    earlier.push_back({name, line.where});
    // Testing for equality gives the warning once, at the 200th tag, and not again for each one
    // after it.
    if (earlier.size() == tagfilelimit + 1)
      d.warnings.push_back(line.where + ": the converter reads only the first 199 tags");
    appendbytes(out, encodetag(name, replacement));
  }
  return d.errors.size() == errors;
}

// Writes one line of text per entry, in source order.
bool compilekeywords(const std::vector<SourceLine> &lines, std::vector<std::uint8_t> &out, Diagnostics &d) {
  std::size_t errors = d.errors.size();
  std::vector<Earlier> earlier;
  for (const SourceLine &line : lines) {
    if (badline(line, d)) continue;
    const auto &f = line.fields;
    if (isword(f[0], "encoding")) {
      if (f.size() != 2 || f[1].quoted || f[1].bytes.empty()) {
        d.errors.push_back(line.where + ": encoding takes one name");
        continue;
      }
      // The encoding becomes a line with encodingprefix in the table. It is not added to earlier,
      // so it does not count towards the 200 keywords.
      appendbytes(out, std::string(encodingprefix) + f[1].bytes);
      out.push_back('\n');
      continue;
    }
    // A keyword that holds a blank has to be quoted, or it would split into several fields.
    if (f.size() != 1) {
      d.errors.push_back(line.where + ": a keyword line holds one keyword");
      continue;
    }
    const std::string &keyword = f[0].bytes;
    // The table separates keywords by line feeds, so one inside a keyword would make two of it.
    if (keyword.size() > linelimit || haslinebyte(keyword)) {
      d.errors.push_back(line.where + ": a keyword has at most 255 bytes and no line break");
      continue;
    }
    if (keyword.empty()) {
      d.warnings.push_back(line.where + ": an empty keyword never fits");
    } else if (haslower(keyword)) {
      d.warnings.push_back(line.where + ": the keyword " + fieldtext(keyword) +
                           " holds lower-case letters and never fits (keywords are compared upper-cased)");
    } else if (keyword.size() > lookaheadlength) {
      d.warnings.push_back(line.where + ": the keyword " + fieldtext(keyword) + " is longer than 16 bytes and never fits");
    } else {
      checkprefix(earlier, keyword, line.where, "the keyword", d);
    }
    earlier.push_back({keyword, line.where});
    if (earlier.size() == keywordcapacity + 1)
      d.warnings.push_back(line.where + ": the converter reads only the first 200 keywords");
    appendbytes(out, keyword);
    out.push_back('\n');
  }
  return d.errors.size() == errors;
}

// A quoted replacement is taken as it stands; an unquoted one must be a code point and is resolved
// to bytes here, so the table holds finished texts. map may be null as long as no code point
// occurs.
bool compileentities(const std::vector<SourceLine> &lines, const MappingSlots *map, std::vector<std::uint8_t> &out,
                     Diagnostics &d) {
  std::size_t errors = d.errors.size();
  std::vector<Earlier> earlier;
  for (const SourceLine &line : lines) {
    if (badline(line, d)) continue;
    const auto &f = line.fields;
    if (f.size() != 2) {
      d.errors.push_back(line.where + ": an entity line holds a name and a replacement");
      continue;
    }
    const std::string &name = f[0].bytes;
    std::string replacement = f[1].bytes;
    if (!f[1].quoted) {
      std::uint32_t code = 0;
      std::string error;
      if (!parsecode(replacement, code, error)) {
        d.errors.push_back(line.where + ": " + error + "; a text stands in double quotes");
        continue;
      }
      if (!map) {
        d.errors.push_back(line.where + ": " + replacement + " needs a code-point table (--map)");
        continue;
      }
      if (code < 0x20) {
        d.errors.push_back(line.where + ": an entity cannot stand for the control character " + codename(code));
        continue;
      }
      // ASCII stands for itself without a look into the map: U+0026 gives "&" whatever the map
      // holds for it.
      if (code < 0x80) {
        replacement = std::string(1, static_cast<char>(code));
      } else {
        replacement = mappingtext(map->text[code]);
        // What the converter writes for a character that its table lacks.
        if (replacement.empty()) replacement = "?";
      }
    }
    // In the compiled line the first ";" ends the name, so a name cannot contain one, while a
    // replacement can.
    if (name.find(';') != std::string::npos || haslinebyte(name) || haslinebyte(replacement)) {
      d.errors.push_back(line.where + ": an entity name holds no \";\", and neither part a line break");
      continue;
    }
    // The 1 is the separating ";": with the name "amp" the replacement may have 251 bytes, as 3 +
    // 1 + 251 = 255.
    if (name.size() + 1 + replacement.size() > linelimit) {
      d.errors.push_back(line.where + ": an entity line has at most 255 bytes");
      continue;
    }
    if (name.size() > entitynamelimit) {
      d.warnings.push_back(line.where + ": the entity name " + fieldtext(name) + " is longer than 15 bytes and never fits");
    } else if (!name.empty() && name[0] == '#') {
      d.warnings.push_back(line.where + ": names that begin with \"#\" are always read as numbers");
    } else {
      for (const Earlier &e : earlier) {
        // Entities clash when their names are equal; unlike with tags and keywords, a common
        // beginning does no harm.
        if (e.name == name) {
          d.warnings.push_back(line.where + ": the entity " + fieldtext(name) + " never fits: " + e.where +
                               " has the same name");
          break;
        }
      }
    }
    earlier.push_back({name, line.where});
    if (earlier.size() == entitycapacity + 1)
      d.warnings.push_back(line.where + ": the converter reads only the first 2000 entities");
    // A line without ";" reads as an empty name with the whole line as replacement.
    if (!name.empty() || replacement.find(';') != std::string::npos) {
      appendbytes(out, name);
      out.push_back(';');
    }
    appendbytes(out, replacement);
    out.push_back('\n');
  }
  return d.errors.size() == errors;
}

// The kinds of names.lxt and the names of each kind.
constexpr std::string_view namekinds[] = {"file", "media", "category", "template", "interwiki", "redirect"};

// Steps from character to character: utf8decode gives the length of the one at i, or 0 when the
// bytes there form none. Empty text counts as valid.
bool isvalidutf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t code = 0;
    std::size_t n = utf8decode(bytes, i, code);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A source line with several names becomes one compiled line per name: "file File Datei" gives
// "file File" and "file Datei".
bool compilenames(const std::vector<SourceLine> &lines, std::vector<std::uint8_t> &out, Diagnostics &d) {
  std::size_t errors = d.errors.size();
  for (const SourceLine &line : lines) {
    if (badline(line, d)) continue;
    const auto &f = line.fields;
    if (f.size() < 2 || f[0].quoted ||
        std::find(std::begin(namekinds), std::end(namekinds), f[0].bytes) == std::end(namekinds)) {
      d.errors.push_back(line.where + ": a names line holds a kind (file, media, category, template, interwiki or redirect) and names");
      continue;
    }
    for (std::size_t k = 1; k < f.size(); ++k) {
      const std::string &name = f[k].bytes;
      // A bad name skips itself and not the rest of the line, so one run reports each bad name on
      // it.
      if (name.empty() || haslinebyte(name) || !isvalidutf8(name)) {
        d.errors.push_back(line.where + ": a name is UTF-8 text, not empty, without a line break");
        continue;
      }
      // In the source such a word must be quoted, since a bare "#" starts a comment. EF BC 83 is
      // the UTF-8 form of the full-width sign.
      if (f[0].bytes == "redirect" && !name.starts_with("#") && !name.starts_with("\xEF\xBC\x83")) {
        d.errors.push_back(line.where + ": a redirect word begins with \"#\" (or the full-width one)");
        continue;
      }
      if (name.size() > wikinamelimit)
        d.warnings.push_back(line.where + ": " + fieldtext(name) + " is longer than " + std::to_string(wikinamelimit) +
                             " bytes and is never compared");
      appendbytes(out, f[0].bytes);
      // The first blank ends the kind; a name may hold further blanks, as printnames splits at the
      // first one too.
      out.push_back(' ');
      appendbytes(out, name);
      out.push_back('\n');
    }
  }
  return d.errors.size() == errors;
}

// A template's name as the wiki writes it: none of the bytes that end a name
// in a call, nor a tab, which separates the compiled fields.
bool istemplatename(std::string_view name) {
  // Blanks inside are allowed, and such a name is quoted in the source. The language and month
  // names of a months line pass the same test.
  return !name.empty() && !haslinebyte(name) && isvalidutf8(name) &&
         name.find_first_of("\t|{}[]<>") == std::string_view::npos;
}

// What is wrong with a format, or "": groups "[…]" close, "${…}" closes.
std::string formatproblem(std::string_view format) {
  // A tab separates the compiled fields and a line feed ends the entry, so neither can be part of
  // a format.
  if (haslinebyte(format) || format.find('\t') != std::string_view::npos || !isvalidutf8(format))
    return "a format is UTF-8 text without a tab or line break";
  int open = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '$' && i + 1 < format.size()) {
      char next = format[i + 1];
      if (next == '{') {
        std::size_t close = format.find('}', i + 2);
        // The second test refuses "${}", where the closing brace follows at once.
        if (close == std::string_view::npos || close == i + 2) return "\"${\" without a name and its \"}\"";
        // Jumps to the closing brace, so brackets within the name are not counted as groups.
        i = close;
      } else if (next == '$' || next == '[' || next == ']' || (next >= '1' && next <= '9')) {
        // Skips the character after "$", so "$[" opens no group. In "$$[" the pair "$$" is used up
        // first and the bracket does open one.
        ++i;
      }
    } else if (c == '[') {
      ++open;
    } else if (c == ']') {
      // Checked at each step and not just at the end, so "][" is refused although its counts
      // match.
      if (--open < 0) return "\"]\" without its \"[\" (a bracket itself is $[ or $])";
    }
  }
  return open == 0 ? std::string() : "\"[\" without its \"]\" (a bracket itself is $[ or $])";
}

// Unlike a name, a condition's value may be empty.
bool isconditionvalue(const std::string &value) {
  return !haslinebyte(value) && value.find('\t') == std::string::npos && isvalidutf8(value);
}

// Source lines: "months LANG" and twelve names; "nothing" and names; a
// quoted format and names, then optionally "if", a parameter and its values.
// Compiled, one line per name: "show NAME\tFORMAT[\tPARAM\tVALUE...]" and
// "nothing NAME", and the month lines as "months LANG\tJanuary\t...".
bool compiletemplates(const std::vector<SourceLine> &lines, std::vector<std::uint8_t> &out, Diagnostics &d) {
  std::size_t errors = d.errors.size();
  for (const SourceLine &line : lines) {
    if (badline(line, d)) continue;
    const auto &f = line.fields;
    if (!f.empty() && !f[0].quoted && f[0].bytes == "months") {
      // The word months, a language and twelve names make 14 fields.
      bool good = f.size() == 14;
      for (std::size_t k = 1; good && k < f.size(); ++k) good = istemplatename(f[k].bytes);
      if (!good) {
        d.errors.push_back(line.where + ": a months line holds a language and the names of the twelve months");
        continue;
      }
      std::string text = "months " + f[1].bytes;
      for (std::size_t k = 2; k < f.size(); ++k) text += "\t" + f[k].bytes;
      appendbytes(out, text);
      out.push_back('\n');
      continue;
    }
    bool nothing = !f.empty() && !f[0].quoted && f[0].bytes == "nothing";
    if (f.size() < 2 || (!nothing && !f[0].quoted)) {
      d.errors.push_back(line.where + ": a templates line holds a quoted format (or nothing) and names");
      continue;
    }
    if (std::string problem = nothing ? std::string() : formatproblem(f[0].bytes); !problem.empty()) {
      d.errors.push_back(line.where + ": " + problem);
      continue;
    }
    std::size_t end = f.size();
    // end becomes the index of the first unquoted "if", or stays at the field count. The template
    // names are the fields from 1 up to it, so a template called "if" must be quoted.
    for (std::size_t k = 1; k < f.size(); ++k)
      if (!f[k].quoted && f[k].bytes == "if") end = std::min(end, k);
    std::string condition;
    bool good = true;
    if (end < f.size()) {
      // Asks for a parameter and at least one value after "if". For "$1" Name if lang en there are
      // five fields and end is 2, so 4 < 5 holds; the condition becomes a tab, lang, a tab and en.
      good = !nothing && end + 2 < f.size();
      for (std::size_t v = end + 1; good && v < f.size(); ++v) {
        good = isconditionvalue(f[v].bytes);
        condition += "\t" + f[v].bytes;
      }
    }
    if (!good) {
      d.errors.push_back(line.where + ": \"if\" is followed by a parameter and its values, and only after a format");
      continue;
    }
    // Reached when "if" directly follows the format, which leaves no names between them.
    if (end < 2) {
      d.errors.push_back(line.where + ": a templates line names a template");
      continue;
    }
    for (std::size_t k = 1; k < end; ++k) {
      const std::string &name = f[k].bytes;
      if (!istemplatename(name)) {
        d.errors.push_back(line.where +
                           ": a template name is UTF-8 text without a tab, a line break or one of | { } [ ] < >");
        continue;
      }
      if (name.size() > wikinamelimit)
        d.warnings.push_back(line.where + ": " + fieldtext(name) + " is longer than " + std::to_string(wikinamelimit) +
                             " bytes and is never compared");
      // Each name gets a complete line of its own, with the format and condition repeated, so
      // compiled lines do not depend on one another.
      appendbytes(out, nothing ? "nothing " + name : "show " + name + "\t" + f[0].bytes + condition);
      out.push_back('\n');
    }
  }
  return d.errors.size() == errors;
}

std::string printmappings(std::span<const std::uint8_t> bytes, std::vector<std::string> &notes) {
  MappingRead read = parsemappings(bytes);
  std::string out;
  for (const MappingRecord &record : read.records) {
    // Zero bytes at the end are padding up to the fixed width and are not shown.
    std::size_t used = mappingtextsize;
    while (used > 0 && record.text[used - 1] == 0) --used;
    std::string text(reinterpret_cast<const char *>(record.text.data()), used);
    out += codename(record.code);
    out += ' ';
    out += quotetext(text);
    // Shows the character itself as a remark when the text is something else: U+00E4 with the
    // single byte E4 prints as U+00E4 "\xE4"  # ä. splitfields drops the remark when the output is
    // compiled.
    if (visiblecode(record.code) && text != utf8of(record.code)) {
      out += "  # ";
      out += utf8of(record.code);
    }
    out += '\n';
  }
  if (read.trailing)
    notes.push_back(std::to_string(read.trailing) + " bytes at the end are no whole record and are left out");
  return out;
}

std::string printtags(std::span<const std::uint8_t> bytes, std::vector<std::string> &notes) {
  TagRead read = parsetags(bytes);
  std::string out;
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    // Goes back to the raw record, because the parsed one no longer shows an excessive length
    // byte. Byte 0 is the length of the name and byte 16 that of the replacement.
    const std::uint8_t *p = bytes.data() + i * tagrecordsize;
    if (p[0] > tagfieldsize || p[16] > tagfieldsize)
      notes.push_back("record " + std::to_string(i + 1) + " has a length byte above 15, read as 15");
    out += fieldtext(read.records[i].name);
    out += ' ';
    out += quotetext(read.records[i].replacement);
    out += '\n';
  }
  if (read.trailing)
    notes.push_back(std::to_string(read.trailing) + " bytes at the end are no whole record and are left out");
  return out;
}

void noteeof(std::span<const std::uint8_t> bytes, std::vector<std::string> &notes) {
  const void *eof = std::memchr(bytes.data(), 0x1A, bytes.size());
  if (!eof) return;
  std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t *>(eof) - bytes.data());
  // A 1A as the very last byte is a plain end mark and not worth a note. With 10 bytes and the
  // mark at offset 6, the note speaks of 10 - 6 - 1 = 3 bytes.
  if (at + 1 < bytes.size())
    notes.push_back("the byte 1A at offset " + std::to_string(at) + " ends the file; " +
                    std::to_string(bytes.size() - at - 1) + " bytes after it are not read");
}

std::string printkeywords(std::span<const std::uint8_t> bytes, std::vector<std::string> &notes) {
  noteeof(bytes, notes);
  std::string out;
  for (const std::string &line : splitlines(bytes)) {
    std::string name = isencodingline(line) ? tableencoding({line}) : std::string();
    // compilekeywords accepts an encoding name just as a bare word. A name that would need quotes
    // is therefore not shown as an encoding line; the whole line is printed as a keyword instead.
    bool bare = !name.empty() && fieldtext(name) == name;
    out += bare ? "encoding " + name : fieldtext(line);
    out += '\n';
  }
  return out;
}

std::string printentities(std::span<const std::uint8_t> bytes, std::vector<std::string> &notes) {
  noteeof(bytes, notes);
  std::string out;
  for (const std::string &line : splitlines(bytes)) {
    // A line without ";" has an empty name, which prints as "" before its replacement.
    EntityLine entity = splitentity(line);
    out += fieldtext(entity.name);
    out += ' ';
    out += quotetext(entity.replacement);
    out += '\n';
  }
  return out;
}

std::string printnames(std::span<const std::uint8_t> bytes, std::vector<std::string> &notes) {
  noteeof(bytes, notes);
  std::string out;
  for (const std::string &line : splitlines(bytes)) {
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      // Printed as a comment, so the line is visible to a reader but ignored when the output is
      // compiled.
      out += "# no kind: " + fieldtext(line) + "\n";
      continue;
    }
    out += line.substr(0, blank) + " " + fieldtext(line.substr(blank + 1)) + "\n";
  }
  return out;
}

std::string printtemplates(std::span<const std::uint8_t> bytes, std::vector<std::string> &notes) {
  noteeof(bytes, notes);
  std::string out;
  for (const std::string &line : splitlines(bytes)) {
    std::size_t blank = line.find(' ');
    std::string kind = blank == std::string::npos ? std::string() : line.substr(0, blank);
    std::vector<std::string> f;
    // Runs only when a blank was found; otherwise from is meaningless and f stays empty. An empty
    // field between two tabs is kept, and the break comes after the last field.
    for (std::size_t from = blank + 1; blank != std::string::npos;) {
      std::size_t tab = line.find('\t', from);
      f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (kind == "months" || kind == "nothing") {
      out += kind;
      for (const std::string &field : f) out += " " + fieldtext(field);
    } else if (kind == "show" && f.size() >= 2) {
      // The compiled line has the name before the format, the source the other way round, so the
      // two are swapped here. Fields from index 2 on are the parameter and its values.
      out += quotetext(f[1]) + " " + fieldtext(f[0]);
      if (f.size() >= 3) out += " if";
      for (std::size_t k = 2; k < f.size(); ++k) out += " " + fieldtext(f[k]);
    } else {
      out += "# unknown line: " + fieldtext(line);
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string_view tablefilename(TableKind kind) {
  switch (kind) {
    case TableKind::utf8: return utf8tablename;
    case TableKind::html: return htmltablename;
    case TableKind::table: return keywordtablename;
    case TableKind::htmlesc: return entitytablename;
    case TableKind::names: return namestablename;
    case TableKind::templates: return templatestablename;
  }
  return {};
}

// The words are the table file names up to their first dot. A new kind has to be added to this
// list and to the one in kindfromname, or it will not be recognized.
bool kindfromword(std::string_view word, TableKind &kind) {
  for (TableKind k : {TableKind::utf8, TableKind::html, TableKind::table, TableKind::htmlesc, TableKind::names,
                     TableKind::templates}) {
    std::string_view name = tablefilename(k);
    if (word == name.substr(0, name.find('.'))) {
      kind = k;
      return true;
    }
  }
  return false;
}

bool kindfromname(const std::filesystem::path &file, TableKind &kind) {
  std::string name = file.filename().string();
  std::string_view stem = std::string_view(name).substr(0, name.find('.'));
  for (TableKind k : {TableKind::utf8, TableKind::html, TableKind::table, TableKind::htmlesc, TableKind::names,
                     TableKind::templates}) {
    std::string_view word = tablefilename(k);
    word = word.substr(0, word.find('.'));
    // The stem has to end with the word, so "my-utf8.txt" is a code-point table. "htmlesc" does
    // not end with "html", so the order of the list does not matter between those two.
    if (stem.size() >= word.size() && stem.substr(stem.size() - word.size()) == word) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::string quotetext(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::uint32_t code = 0;
    // n stays 0 for control bytes, for 7F and for bytes that are no UTF-8; such a byte is escaped
    // alone below.
    std::size_t n = b >= 0x80 ? utf8decode(bytes, i, code) : 0;
    if (n && visiblecode(code)) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // A valid character that would not be visible has each of its bytes escaped: U+00A0 becomes
    // \xC2\xA0.
    for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k)
      out += "\\x" + hexbyte(static_cast<std::uint8_t>(bytes[i + k]));
    i += std::max<std::size_t>(n, 1);
  }
  out += '"';
  return out;
}

std::string fieldtext(std::string_view bytes) {
  // Quotes are needed for whatever splitfields would split, cut off or refuse as a bare word, for
  // empty text, and for the two directive words. Non-ASCII bytes fail the range test whether char
  // is signed or not, so they are quoted as well.
  bool bare = !bytes.empty() && bytes != "include" && bytes != "encoding" &&
              std::all_of(bytes.begin(), bytes.end(), [](char c) {
                return c > 0x20 && c < 0x7F && c != '"' && c != '#' && c != '\\';
              });
  return bare ? std::string(bytes) : quotetext(bytes);
}

// Returns an empty string or what is wrong with the line. After an error fields may hold the part
// read so far, so the caller must look at the result first.
std::string splitfields(std::string_view line, std::vector<SourceField> &fields) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '#') break;
    SourceField field;
    if (c != '"') {
      // A "#" ends a word even without a blank before it: BR#x is the word BR and a comment.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
        if (line[i] == '"') return "a double quote inside a word";
        if (static_cast<std::uint8_t>(line[i]) < 0x20) return "the byte " + hexbyte(static_cast<std::uint8_t>(line[i])) + " in a word";
        field.bytes += line[i++];
      }
      fields.push_back(std::move(field));
      continue;
    }
    field.quoted = true;
    ++i;
    for (;;) {
      if (i >= line.size()) return "a text without its closing double quote";
      auto b = static_cast<std::uint8_t>(line[i]);
      if (b == '"') {
        ++i;
        break;
      }
      // Bytes from 80 up pass unchanged, so the text may be in any encoding that leaves the quote
      // and the backslash alone.
      if (b < 0x20) return "the byte " + hexbyte(b) + " in a text; write it as \\x" + hexbyte(b);
      if (b != '\\') {
        field.bytes += line[i++];
        continue;
      }
      if (i + 1 >= line.size()) return "a text without its closing double quote";
      char e = line[i + 1];
      if (e == '\\' || e == '"') {
        field.bytes += e;
        i += 2;
        continue;
      }
      std::uint32_t hi, lo;
      // Both digits must lie within the line before they are read. \x41 gives 4 * 16 + 1 = 65, the
      // letter A.
      if (e != 'x' || i + 3 >= line.size() || !hexvalue(line[i + 2], hi) || !hexvalue(line[i + 3], lo))
        return "unknown escape in a text (\\\\, \\\" and \\xHH are known)";
      field.bytes += static_cast<char>(hi * 16 + lo);
      i += 4;
    }
    // Refuses "a""b" and "a"b, where it would be unclear whether one field or two are meant.
    if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') return "a blank is missing after a text";
    fields.push_back(std::move(field));
  }
  return {};
}

std::string printtable(TableKind kind, std::span<const std::uint8_t> bytes, std::vector<std::string> &notes) {
  switch (kind) {
    case TableKind::utf8: return printmappings(bytes, notes);
    case TableKind::html: return printtags(bytes, notes);
    case TableKind::table: return printkeywords(bytes, notes);
    case TableKind::htmlesc: return printentities(bytes, notes);
    case TableKind::names: return printnames(bytes, notes);
    case TableKind::templates: return printtemplates(bytes, notes);
  }
  return {};
}

bool compilesource(TableKind kind, const std::filesystem::path &source, const MappingSlots *map,
                   std::vector<std::uint8_t> &bytes, Diagnostics &diagnostics) {
  bytes.clear();
  // Counted before loading, so that a source that cannot be read is noticed below.
  std::size_t errors = diagnostics.errors.size();
  std::vector<SourceLine> lines = loadsource(source, diagnostics);
  bool ok = false;
  switch (kind) {
    case TableKind::utf8: ok = compilemappings(lines, bytes, diagnostics); break;
    case TableKind::html: ok = compiletags(lines, bytes, diagnostics); break;
    case TableKind::table: ok = compilekeywords(lines, bytes, diagnostics); break;
    case TableKind::htmlesc: ok = compileentities(lines, map, bytes, diagnostics); break;
    case TableKind::names: ok = compilenames(lines, bytes, diagnostics); break;
    case TableKind::templates: ok = compiletemplates(lines, bytes, diagnostics); break;
  }
  // An unreadable source yields no lines, and a compile function then succeeds with an empty
  // table; comparing the error count catches this.
  ok = ok && diagnostics.errors.size() == errors;
  // The compile functions may have appended entries before or after an error, so a partial table
  // is thrown away.
  if (!ok) bytes.clear();
  return ok;
}

MappingSlots slotsfrommappings(std::span<const std::uint8_t> bytes) {
  MappingSlots slots;
  // When several records have the same code, the last one wins. The 16-bit code cannot lie outside
  // the slots.
  for (const MappingRecord &record : parsemappings(bytes).records) slots.text[record.code] = record.text;
  return slots;
}

namespace {

// The name of a code-point source's first encoding line, or "".
std::string sourceencoding(const std::filesystem::path &source, Diagnostics &d) {
  // Lines with errors are passed over, and included files count as part of the source.
  for (const SourceLine &line : loadsource(source, d))
    if (line.error.empty() && line.fields.size() == 2 && isword(line.fields[0], "encoding")) return line.fields[1].bytes;
  return {};
}

}  // namespace

bool buildpreset(const std::filesystem::path &folder, const std::filesystem::path &target, Diagnostics &diagnostics) {
  // Code points come first, because the entities in the last place need their texts. The indices 0
  // and 2 used below depend on this order.
  const TableKind kinds[] = {TableKind::utf8, TableKind::html, TableKind::table, TableKind::htmlesc};
  std::vector<std::uint8_t> tables[4];
  MappingSlots slots;
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    std::string_view name = tablefilename(kinds[i]);
    std::filesystem::path source = folder / (std::string(name.substr(0, name.find('.'))) + ".txt");
    // Entities take the preset's own texts, so they come out as the characters would.
    ok = compilesource(kinds[i], source, &slots, tables[i], diagnostics) && ok;
    // If the first table failed it is empty here and so are the slots, but then nothing is
    // written.
    if (i == 0) slots = slotsfrommappings(tables[0]);
  }
  // No file is touched unless the four tables have compiled, so a faulty source leaves the target
  // folder as it was.
  if (!ok) return false;
  // The code-point source's encoding goes into table.lxt, where the converter
  // and the editor find it, unless the keyword source names one itself.
  std::string encoding = sourceencoding(folder / "utf8.txt", diagnostics);
  if (!encoding.empty() && tableencoding(splitlines(tables[2])).empty()) {
    std::string line = std::string(encodingprefix) + encoding + "\n";
    // Put in front, so the encoding line precedes the keywords.
    tables[2].insert(tables[2].begin(), line.begin(), line.end());
  }
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) {
    diagnostics.errors.push_back(target.string() + ": " + ec.message());
    return false;
  }
  // A failed write does not stop the others: each failure is reported, and files already written
  // stay in place.
  for (int i = 0; i < 4; ++i) {
    std::filesystem::path file = target / tablefilename(kinds[i]);
    std::string error = writefileatomic(file, tables[i]);
    if (!error.empty()) {
      diagnostics.errors.push_back(file.string() + ": " + error);
      ok = false;
    }
  }
  return ok;
}
