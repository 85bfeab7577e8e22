#include "converter/dump/export.h"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "converter/base/stop.h"

namespace {

// Bytes handed to the parser at once.
constexpr std::size_t exportchunk = 1 << 18;

enum class Field { none, title, ns, text, namespacename };

struct RedirectMark {
  std::int64_t textoffset = 0;  // in the SQL layout
  std::string target;
};

}  // namespace

struct ExportReader {
  Unpacker *unpack = nullptr;  // where the XML comes from
  XML_Parser parser = nullptr;
  std::vector<std::uint8_t> input;
  std::string out;  // SQL-layout bytes not yet read, from outat on
  std::size_t outat = 0;
  bool ended = false;
  int depth = 0;  // the root element is depth 1
  bool inpage = false;
  bool inrevision = false;
  Field field = Field::none;
  int fielddepth = 0;
  std::string title, ns, text;  // text is kept escaped
  bool hasns = false;
  bool hastext = false;
  std::int64_t records = 0;
  // "Name:" of every namespace but the main one, for exports old enough to
  // have no ns element in their pages.
  std::vector<std::string> prefixes;
  std::string namespacekey, namespacename;
  std::int64_t skippedpages = 0;
  std::vector<ExportNamespace> namespaces;
  // Redirect targets, kept only when asked for: the SQL layout's bytes before
  // out, and the targets of texts that the window has not reached yet.
  std::int64_t outbase = 0;
  bool keepredirects = false;
  std::string redirect;
  bool hasredirect = false;
  std::deque<RedirectMark> redirects;
};

namespace {

ExportReader &readerof(void *data) { return *static_cast<ExportReader *>(data); }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool ismainnamespace(const ExportReader &reader) {
  if (reader.hasns) return trimmed(reader.ns) == "0";
  for (const std::string &prefix : reader.prefixes)
    if (std::string_view(reader.title).starts_with(prefix)) return false;
  return true;
}

void endpage(ExportReader &reader) {
  if (!reader.hastext || !ismainnamespace(reader)) {
    ++reader.skippedpages;
    return;
  }
  ++reader.records;
  std::string &out = reader.out;
  out += reader.records == 1 ? "(" : ",(";
  out += std::to_string(reader.records);
  out += ",0,'";
  std::string title = reader.title;
  std::replace(title.begin(), title.end(), ' ', '_');
  sqlescape(out, title);
  out += "','";
  if (reader.keepredirects && reader.hasredirect)
    reader.redirects.push_back({reader.outbase + static_cast<std::int64_t>(out.size()), reader.redirect});
  out += reader.text;
  out += "','')";
}

const char *attribute(const XML_Char **attributes, const char *name) {
  for (int i = 0; attributes[i]; i += 2)
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

void begin(ExportReader &reader, Field field) {
  reader.field = field;
  reader.fielddepth = reader.depth;
}

void XMLCALL startelement(void *data, const XML_Char *name, const XML_Char **attributes) {
  ExportReader &reader = readerof(data);
  int depth = ++reader.depth;
  std::string_view element(name);
  if (depth == 1) {
    reader.out += "INSERT INTO cur VALUES ";
  } else if (depth == 2 && element == "page") {
    reader.inpage = true;
    reader.title.clear();
    reader.ns.clear();
    reader.text.clear();
    reader.hasns = reader.hastext = false;
    reader.hasredirect = false;
  } else if (reader.inpage && depth == 3 && element == "redirect") {
    const char *target = attribute(attributes, "title");
    reader.hasredirect = target != nullptr;
    if (target) reader.redirect = target;
  } else if (reader.inpage && depth == 3 && element == "title") {
    begin(reader, Field::title);
  } else if (reader.inpage && depth == 3 && element == "ns") {
    reader.hasns = true;
    begin(reader, Field::ns);
  } else if (reader.inpage && depth == 3 && element == "revision") {
    // Only the last revision's text counts.
    reader.inrevision = true;
    reader.text.clear();
    reader.hastext = false;
  } else if (reader.inrevision && depth == 4 && element == "text") {
    // A text hidden by the wiki is marked deleted and holds nothing.
    if (!attribute(attributes, "deleted")) {
      reader.hastext = true;
      begin(reader, Field::text);
    }
  } else if (!reader.inpage && depth == 4 && element == "namespace") {
    const char *key = attribute(attributes, "key");
    reader.namespacekey = key ? key : "";
    reader.namespacename.clear();
    begin(reader, Field::namespacename);
  }
}

void XMLCALL endelement(void *data, const XML_Char *name) {
  ExportReader &reader = readerof(data);
  int depth = reader.depth--;
  std::string_view element(name);
  if (reader.field != Field::none && depth == reader.fielddepth) {
    if (reader.field == Field::namespacename && trimmed(reader.namespacekey) != "0" && !reader.namespacename.empty()) {
      reader.prefixes.push_back(reader.namespacename + ":");
      std::string key(trimmed(reader.namespacekey));
      char *end = nullptr;
      long long number = std::strtoll(key.c_str(), &end, 10);
      if (!key.empty() && end && *end == 0) reader.namespaces.push_back({number, reader.namespacename});
    }
    reader.field = Field::none;
  }
  if (depth == 1) {
    reader.out += ";\n";
  } else if (depth == 2 && reader.inpage && element == "page") {
    endpage(reader);
    reader.inpage = false;
  } else if (depth == 3 && reader.inrevision && element == "revision") {
    reader.inrevision = false;
  }
}

void XMLCALL characters(void *context, const XML_Char *data, int length) {
  ExportReader &reader = readerof(context);
  std::string_view bytes(data, static_cast<std::size_t>(length));
  switch (reader.field) {
    case Field::none:
      break;
    case Field::title:
      reader.title.append(bytes);
      break;
    case Field::ns:
      reader.ns.append(bytes);
      break;
    case Field::text:
      sqlescape(reader.text, bytes);
      break;
    case Field::namespacename:
      reader.namespacename.append(bytes);
      break;
  }
}

[[noreturn]] void malformed(ExportReader &reader) {
  XML_Parser parser = reader.parser;
  stop(*reader.unpack->console, exitwikifile, "Malformed XML in wiki-file: " + reader.unpack->name + ", line " +
                         std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                         XML_ErrorString(XML_GetErrorCode(parser)));
}

}  // namespace

void sqlescape(std::string &to, std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '\\':
        to += "\\\\";
        break;
      case '\'':
        to += "\\'";
        break;
      case '"':
        to += "\\\"";
        break;
      case '\n':
        to += "\\n";
        break;
      case '\r':
        to += "\\r";
        break;
      case '\0':
        to += "\\0";
        break;
      default:
        to += c;
    }
  }
}

ExportReader *exportopen(Unpacker &unpack) {
  auto *reader = new ExportReader;
  reader->unpack = &unpack;
  reader->parser = XML_ParserCreate(nullptr);
  if (!reader->parser) outofmemory(*unpack.console);
  XML_SetUserData(reader->parser, reader);
  XML_SetElementHandler(reader->parser, startelement, endelement);
  XML_SetCharacterDataHandler(reader->parser, characters);
  reader->input.resize(exportchunk);
  return reader;
}

std::size_t exportread(ExportReader &reader, std::uint8_t *buffer, std::size_t count) {
  while (reader.out.size() - reader.outat < count && !reader.ended) {
    reader.outbase += static_cast<std::int64_t>(reader.outat);
    reader.out.erase(0, reader.outat);
    reader.outat = 0;
    std::size_t got = unpackread(*reader.unpack, reader.input.data(), reader.input.size());
    if (XML_Parse(reader.parser, reinterpret_cast<const char *>(reader.input.data()), static_cast<int>(got),
                  got == 0) != XML_STATUS_OK)
      malformed(reader);
    if (got == 0) reader.ended = true;
  }
  std::size_t n = std::min(count, reader.out.size() - reader.outat);
  std::memcpy(buffer, reader.out.data() + reader.outat, n);
  reader.outat += n;
  return n;
}

std::int64_t exportskipped(const ExportReader &reader) { return reader.skippedpages; }

const std::vector<ExportNamespace> &exportnamespaces(const ExportReader &reader) { return reader.namespaces; }

void exportkeepredirects(ExportReader &reader) { reader.keepredirects = true; }

bool exportredirect(ExportReader &reader, std::int64_t textoffset, std::string &target) {
  std::deque<RedirectMark> &marks = reader.redirects;
  while (!marks.empty() && marks.front().textoffset < textoffset) marks.pop_front();
  if (marks.empty() || marks.front().textoffset != textoffset) return false;
  target = std::move(marks.front().target);
  marks.pop_front();
  return true;
}

void exportclose(ExportReader *&reader) {
  if (!reader) return;
  if (reader->parser) XML_ParserFree(reader->parser);
  delete reader;
  reader = nullptr;
}
