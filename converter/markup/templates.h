// What templates show in running text, from templates.lxt.  The clean
// converter collects a call's name and its parameters, already converted, and
// asks for the pieces of the text to show: literal text of the table (UTF-8,
// which the converter maps like the article's characters) and parameter
// values (which are its own output already).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One way a template shows: a format, or nothing at all.  An entry with a
// condition fits only where that parameter's value is one of its values.
struct TemplateEntry {
  bool nothing = false;
  std::string format;
  std::string whenparam;  // empty: always fits
  std::vector<std::string> whenvalues;
};

// The entries one name has, in file order; the first that fits shows.
struct TemplateName {
  std::vector<std::uint32_t> entries;
  bool nothing = true;  // every entry shows nothing: the call goes like an unknown one
};

struct TemplateTable {
  std::vector<TemplateEntry> entries;
  std::unordered_map<std::string, TemplateName> names;  // folded full names
  // Families such as "lang-*": a folded prefix, longest first.
  std::vector<std::pair<std::string, TemplateName>> families;
  // Month names by language, January first.
  std::vector<std::pair<std::string, std::array<std::string, 12>>> months;
};

// A parameter as the converter collected it; name is empty for a positional one.
struct TemplateParam {
  std::string_view name, value;
};

// A piece of the text to show: the table's own UTF-8 text, or a parameter's value.
struct TemplatePiece {
  bool literal = false;
  std::string_view bytes;
};

// Compiled lines: "show NAME\tFORMAT\tPARAM\tVALUE...", "nothing NAME",
// "months LANG\tJanuary\t...".  Bad lines are passed over.
void templatetable(TemplateTable &table, const std::vector<std::uint8_t> &bytes);
// Reads templates.lxt from the program directory; without it no template shows.
void templateload(TemplateTable &table, const std::string &programdirectory);
// The entries of a folded name (namespace prefix already taken off), or null.
const TemplateName *templatefind(const TemplateTable &table, std::string_view folded);
// Appends the pieces of what the call shows to out; false when no entry
// fits, and the call then goes as an unknown template would.
bool templaterender(const TemplateTable &table, const TemplateName &name, const TemplateParam *params, int count,
                    std::vector<TemplatePiece> &out);
