/*
 * Turns tab-separated table lines into entries and renders the one that fits a template call.
 * templatetable files them through addentry under folded names or prefixes, which templatefind
 * then looks up. templaterender takes the first fitting entry of the name found and has renderpart
 * walk its format, with parameter text from specvalue and paramvalue. The pieces are views into
 * the table and the caller's parameters, so both must outlive them unchanged.
 */
#include "converter/markup/templates.h"

#include <algorithm>

#include "converter/base/platform.h"
#include "converter/markup/clean.h"
#include "tablefile/tablefile.h"

namespace {

// An empty line still gives one empty field, so templatetable can read f[0] unchecked. The fields
// point into the caller's line.
std::vector<std::string_view> tabfields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

void addentry(TemplateTable &table, std::string_view name, TemplateEntry entry) {
  bool family = name.size() > 1 && name.back() == '*';
  if (family) name.remove_suffix(1);
  std::string folded = cleanfold(name);
  if (folded.empty()) return;
  // Names keep an index into entries, since a pointer would dangle when the vector grows.
  auto index = static_cast<std::uint32_t>(table.entries.size());
  bool nothing = entry.nothing;
  table.entries.push_back(std::move(entry));
  TemplateName *at = nullptr;
  if (family) {
    for (auto &f : table.families)
      if (f.first == folded) at = &f.second;
    if (!at) at = &table.families.emplace_back(folded, TemplateName{}).second;
  } else {
    at = &table.names[folded];
  }
  at->entries.push_back(index);
  at->nothing = at->nothing && nothing;
}

bool isnumber(std::string_view s) {
  // The limit of four digits keeps std::stoi in range for the callers, so it cannot throw.
  return !s.empty() && s.size() <= 4 && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The value of a parameter by its name, or by its number among the
// positional ones; a named parameter "2" is the second as well.  The last
// one given counts, as on the wiki.
std::string_view paramvalue(const TemplateParam *params, int count, std::string_view name) {
  std::string_view found;
  bool numbered = isnumber(name);
  int wanted = numbered ? std::stoi(std::string(name)) : 0;
  int position = 0;
  for (int k = 0; k < count; ++k) {
    if (params[k].name.empty()) {
      // Positions count from 1 and skip named parameters, so the 0 wanted for a name that is no
      // number matches none. After a positional "a", a named 2 with value "b" makes "2" read "b".
      if (++position == wanted) found = params[k].value;
    } else if (params[k].name == name) {
      found = params[k].value;
    }
  }
  return found;
}

struct Rendering {
  const TemplateTable &table;
  const TemplateParam *params;
  int count;
  std::vector<TemplatePiece> &out;
};

// "${a|b|2}" is the first of them that is not empty; "${2:en}" reads a
// month number 1 to 12 as the month's name in that language.
void specvalue(Rendering &r, std::string_view spec, bool &anyvalue) {
  std::string_view language;
  if (std::size_t colon = spec.find(':'); colon != std::string_view::npos) {
    language = spec.substr(colon + 1);
    spec = spec.substr(0, colon);
  }
  std::string_view value;
  while (value.empty() && !spec.empty()) {
    std::size_t bar = spec.find('|');
    value = paramvalue(r.params, r.count, spec.substr(0, bar));
    spec = bar == std::string_view::npos ? std::string_view() : spec.substr(bar + 1);
  }
  if (value.empty()) return;
  anyvalue = true;
  if (!language.empty() && isnumber(value)) {
    int month = std::stoi(std::string(value));
    for (const auto &m : r.table.months) {
      if (m.first != language || month < 1 || month > 12) continue;
      // Value "3" takes index 2. With an unknown language or a number such as 13, the value itself
      // is shown instead.
      r.out.push_back({true, m.second[static_cast<std::size_t>(month - 1)]});
      return;
    }
  }
  r.out.push_back({false, value});
}

// The format from i on, up to the "]" that closes the group it is in; a
// group "[…]" shows only when some parameter in it has a value.
std::size_t renderpart(Rendering &r, std::string_view f, std::size_t i, bool &anyvalue) {
  // Where the literal text not yet written begins; markup that is consumed moves it on.
  std::size_t literal = i;
  auto flush = [&](std::size_t to) {
    if (to > literal) r.out.push_back({true, f.substr(literal, to - literal)});
  };
  while (i < f.size()) {
    char ch = f[i];
    if (ch == ']') {
      flush(i);
      return i + 1;
    }
    if (ch == '[') {
      flush(i);
      // Pieces from here on belong to the group and are cut off again if it held no value. With
      // "$1[ ($2)]" and the one parameter "x", " (" and ")" are written, then dropped, leaving
      // "x".
      std::size_t mark = r.out.size();
      bool inner = false;
      i = renderpart(r, f, i + 1, inner);
      if (!inner) r.out.resize(mark);
      anyvalue = anyvalue || inner;
      literal = i;
      continue;
    }
    if (ch == '$' && i + 1 < f.size()) {
      char next = f[i + 1];
      if (next == '$' || next == '[' || next == ']') {
        flush(i);
        // The escaped character opens the next literal run, and skipping both bytes keeps it from
        // being read as markup.
        literal = i + 1;
        i += 2;
        continue;
      }
      if (next >= '1' && next <= '9') {
        flush(i);
        // One digit is read here: "$12" is parameter 1 and a literal "2", while "${12}" is the
        // twelfth.
        specvalue(r, f.substr(i + 1, 1), anyvalue);
        i += 2;
        literal = i;
        continue;
      }
      std::size_t close = f.find('}', i + 2);
      if (next == '{' && close != std::string_view::npos) {
        flush(i);
        specvalue(r, f.substr(i + 2, close - i - 2), anyvalue);
        i = close + 1;
        literal = i;
        continue;
      }
    }
    ++i;
  }
  flush(i);
  return i;
}

// Values compare byte for byte. A missing parameter reads as empty, so it fits a condition only
// where an empty value is listed.
bool fits(const TemplateEntry &entry, const TemplateParam *params, int count) {
  if (entry.whenparam.empty()) return true;
  std::string_view value = paramvalue(params, count, entry.whenparam);
  return std::find(entry.whenvalues.begin(), entry.whenvalues.end(), value) != entry.whenvalues.end();
}

}  // namespace

void templatetable(TemplateTable &table, const std::vector<std::uint8_t> &bytes) {
  table = TemplateTable{};
  for (const std::string &line : splitlines(bytes)) {
    std::string_view text(line);
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view kind = text.substr(0, blank);
    std::vector<std::string_view> f = tabfields(text.substr(blank + 1));
    if (kind == "nothing") {
      TemplateEntry entry;
      entry.nothing = true;
      addentry(table, f[0], std::move(entry));
    } else if (kind == "show" && f.size() >= 2) {
      TemplateEntry entry;
      entry.format = f[1];
      if (f.size() >= 3) entry.whenparam = f[2];
      for (std::size_t k = 3; k < f.size(); ++k) entry.whenvalues.emplace_back(f[k]);
      addentry(table, f[0], std::move(entry));
    } else if (kind == "months" && f.size() == 13) {
      std::array<std::string, 12> names;
      for (std::size_t k = 0; k < 12; ++k) names[k] = f[k + 1];
      table.months.emplace_back(std::string(f[0]), std::move(names));
    }
  }
  // templatefind takes the first prefix that matches, so "abcd" must stand before "ab" for the
  // name "abcde".
  std::stable_sort(table.families.begin(), table.families.end(),
                   [](const auto &x, const auto &y) { return x.first.size() > y.first.size(); });
}

void templateload(TemplateTable &table, const std::string &programdirectory) {
  FileBytes file = readfile(pathof(programdirectory + templatestablename));
  templatetable(table, file.status == FileStatus::ok ? file.bytes : std::vector<std::uint8_t>{});
}

// A full name wins over a family, and the bare prefix alone does not match its family. Refilling
// the table invalidates the pointer.
const TemplateName *templatefind(const TemplateTable &table, std::string_view folded) {
  if (auto hit = table.names.find(std::string(folded)); hit != table.names.end()) return &hit->second;
  for (const auto &family : table.families)
    if (folded.size() > family.first.size() && folded.starts_with(family.first)) return &family.second;
  return nullptr;
}

// The first fitting entry decides, so one that shows nothing gives false without trying later
// ones. True can still leave out unchanged, as with an empty format.
bool templaterender(const TemplateTable &table, const TemplateName &name, const TemplateParam *params, int count,
                    std::vector<TemplatePiece> &out) {
  for (std::uint32_t index : name.entries) {
    const TemplateEntry &entry = table.entries[index];
    if (!fits(entry, params, count)) continue;
    if (entry.nothing) return false;
    Rendering r{table, params, count, out};
    bool anyvalue = false;
    renderpart(r, entry.format, 0, anyvalue);
    return true;
  }
  return false;
}
