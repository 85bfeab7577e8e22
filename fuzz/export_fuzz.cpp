// XML exports.  Structured inputs are pages (titles, namespaces, revisions,
// texts with every kind of escape), written here as a well-formed export and
// as the SQL dump of the same articles, in the layout the export reader
// promises ((n,0,'title','text','') per article): both must give the same
// dictionary.  The layout matters: a reference or tag left open at a text's
// end reaches into the bytes after its field.
// Raw inputs are the XML itself and must convert or stop as malformed.
//
// Input: an options byte, then pages separated by 1E; in a page the fields
// are separated by 1F: title, ns, then one field per revision, whose first
// byte says what its text is ('d' deleted, 'n' none, 'e' an empty element,
// anything else the rest of the field).
//   bit 0     raw: the rest is the export itself
//   bit 1     an XML declaration first; bit 2 a byte-order mark before all
//   bit 3     a siteinfo that names namespaces
//   bit 4     no ns elements: the namespace is told by the title's prefix
//   bits 5-6  how "<", "&" and ">" are escaped: entities, decimal or
//             hexadecimal references, CDATA sections
//   bit 7     the first page's text repeated beyond the reader's chunks
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzrun.h"

namespace {

// Names of the namespaces the siteinfo declares, with their keys.
struct Namespace {
  const char *key;
  const char *name;
};
constexpr Namespace namespaces[] = {{"0", ""}, {"1", "Talk"}, {"3", "Benutzer Diskussion"}, {"10", "Vorlage"}};

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// The characters XML can carry: valid UTF-8 of allowed code points; other
// control bytes and broken sequences are left out.
std::string xmlsafe(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    auto b = static_cast<std::uint8_t>(raw[i]);
    if (b < 0x80) {
      if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > raw.size()) {
      ++i;
      continue;
    }
    std::uint32_t code = b & (0x7F >> n);
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<std::uint8_t>(raw[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      code = code << 6 | (c & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && code >= least[n] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE &&
        code != 0xFFFF) {
      out.append(raw.substr(i, n));
      i += n;
    } else {
      ++i;
    }
  }
  return out;
}

std::string reference(char c, int style) {
  auto code = static_cast<unsigned>(static_cast<unsigned char>(c));
  if (style == 2) {
    const char *hex = "0123456789abcdef";
    std::string out = "&#x";
    if (code >= 16) out += hex[code >> 4];
    return out + hex[code & 15] + ";";
  }
  return "&#" + std::to_string(code) + ";";
}

// Character data as XML: a carriage return always as a reference (the parser
// would make a raw one a line feed), the rest in the chosen style.
std::string xmltext(std::string_view safe, int style) {
  std::string out;
  bool incdata = false;
  for (std::size_t i = 0; i < safe.size(); ++i) {
    char c = safe[i];
    if (style == 3 && c != '\r' && !incdata) {
      out += "<![CDATA[";
      incdata = true;
    }
    if (c == '\r') {
      if (incdata) out += "]]>";
      incdata = false;
      out += "&#13;";
    } else if (incdata) {
      // "]]>" cannot stand in a CDATA section: the ">" goes into the next.
      if (c == '>' && out.ends_with("]]")) out += "]]><![CDATA[";
      out += c;
    } else if (c == '<' || c == '&' || c == '>') {
      out += style == 0 ? (c == '<' ? "&lt;" : c == '&' ? "&amp;" : "&gt;") : reference(c, style);
    } else if ((c == '"' || c == '\'') && style != 0) {
      out += reference(c, style);
    } else {
      out += c;
    }
  }
  if (incdata) out += "]]>";
  return out;
}

// As an SQL dump escapes a string; written apart from the converter's own on purpose.
std::string sqltext(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// An export's title stays as written, while an SQL dump's title keeps the
// escape pairs of a backslash and of line ends and reads a run of quotes as
// one: a title the twins can share has none of them.
std::string twintitle(const std::string &title) {
  std::string out;
  for (char c : title)
    if (c != '\\' && c != '\n' && c != '\r' && !(c == '\'' && !out.empty() && out.back() == '\'')) out += c;
  return out;
}

std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

struct Twins {
  std::string xml, sql;
};

Twins twins(std::uint8_t options, std::string_view body) {
  const int style = (options >> 5) & 3;
  const bool nsless = (options & 16) != 0, declared = (options & 8) != 0;
  Twins t;
  if (options & 4) t.xml += "\xEF\xBB\xBF";
  if (options & 2) t.xml += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  t.xml += "<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.10/\" version=\"0.10\" xml:lang=\"de\">\n";
  if (declared) {
    t.xml += "  <siteinfo>\n    <sitename>Fuzz &amp; Co</sitename>\n    <namespaces>\n";
    for (const Namespace &n : namespaces)
      t.xml += std::string("      <namespace key=\"") + n.key + "\" case=\"first-letter\"" +
               (n.name[0] ? std::string(">") + n.name + "</namespace>\n" : std::string(" />\n"));
    t.xml += "    </namespaces>\n  </siteinfo>\n";
  }
  t.sql = "INSERT INTO cur VALUES ";
  int records = 0;
  bool first = true;
  for (std::string_view page : split(body, '\x1e')) {
    std::vector<std::string_view> fields = split(page, '\x1f');
    std::string title = twintitle(xmlsafe(fields[0]));
    std::string ns = fields.size() > 1 ? xmlsafe(fields[1]) : "";
    t.xml += "  <page>\n    <title>" + xmltext(title, style) + "</title>\n";
    bool main = true;
    if (!nsless && !ns.empty()) {
      t.xml += "    <ns>" + xmltext(ns, style) + "</ns>\n";
      main = trimmed(ns) == "0";
    } else if (declared) {
      for (const Namespace &n : namespaces)
        if (n.name[0] && std::string_view(title).starts_with(std::string(n.name) + ":")) main = false;
    }
    t.xml += "    <id>" + std::to_string(records + 1) + "</id>\n";  // as exports count: any number
    bool hastext = false;
    std::string text;
    for (std::size_t r = 2; r < fields.size(); ++r) {
      std::string_view field = fields[r];
      char kind = field.empty() ? 't' : field[0];
      t.xml += "    <revision>\n      <id>" + std::to_string(r) + "</id>\n      <comment>" + xmltext(title, style) +
               "</comment>\n      ";
      hastext = kind != 'd' && kind != 'n';
      text.clear();
      if (kind == 'd') {
        t.xml += "<text deleted=\"deleted\" />";
      } else if (kind == 'e') {
        t.xml += "<text xml:space=\"preserve\" />";
      } else if (kind != 'n') {
        text = xmlsafe(field.empty() ? field : field.substr(1));
        if (first && (options & 128) && !text.empty())
          while (text.size() < 300000) text += text;
        t.xml += "<text xml:space=\"preserve\" bytes=\"" + std::to_string(text.size()) + "\">" + xmltext(text, style) +
                 "</text>";
      }
      t.xml += "\n    </revision>\n";
    }
    t.xml += "  </page>\n";
    first = false;
    if (!main || !hastext) continue;
    for (char &c : title)
      if (c == ' ') c = '_';
    ++records;
    t.sql += (records == 1 ? "(" : ",(") + std::to_string(records) + ",0,'" + sqltext(title) + "','" + sqltext(text) +
             "','')";
  }
  t.xml += "</mediawiki>\n";
  t.sql += ";\n";
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const std::string_view body(reinterpret_cast<const char *>(data) + 1, size - 1);
  const std::string name = scratchdirectory() + "dump";
  if (options & 1) {
    putscratch("dump", body);
    ScratchRun got = runscratch(name);
    if (got.code != 0 && got.code != 100 && got.code != 101)
      fuzzfail("export", "unexpected exit code " + std::to_string(got.code) + "\n" + got.output);
    return 0;
  }
  Twins t = twins(options, body);
  putscratch("dump", t.xml);
  ScratchRun xml = runscratch(name);
  putscratch("dump", t.sql);
  ScratchRun sql = runscratch(name);
  if (xml.code != sql.code || xml.dictionary != sql.dictionary ||
      laterstatistics(xml.output) != laterstatistics(sql.output) ||
      (xml.code != 0 && lastline(xml.output) != lastline(sql.output)))
    fuzzfail("export", "the export converts otherwise than its SQL twin\n--- export:\n" + t.xml + "\n--- SQL:\n" +
                           t.sql + "\n--- export's run (" + std::to_string(xml.code) + "):\n" + xml.output +
                           "\n--- SQL run (" + std::to_string(sql.code) + "):\n" + sql.output);
  return 0;
}
