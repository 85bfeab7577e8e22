// Inputs for the input tests, made at test time: compressed copies, XML
// exports, and the SQL-layout twin of an export's main-namespace pages.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// gzip with a new member every memberlength input bytes.
std::string gzipped(std::string_view data, std::size_t memberlength);
// bzip2 with a new stream every streamlength input bytes (multistream).
std::string bzipped(std::string_view data, std::size_t streamlength);

struct XmlPage {
  std::string title;  // as it stands in the XML, escapes included
  int ns = 0;
  std::string text;   // the whole text element, or empty for none
};
std::string xmlexport(const std::vector<XmlPage> &pages);
// A text element holding the given XML character data.
std::string textelement(std::string_view data);

// The value records of an SQL dump, each "(...)", found by its quoting.
std::vector<std::string> sqlrecords(std::string_view dump);
// The second field of a record: its namespace.
std::string recordnamespace(std::string_view record);

// The shared corpus beside the clone, or an empty path when it is absent.
std::filesystem::path corpusdir();
// A many-page export with umlauts, markup, quotes and backslashes, and the
// same pages as an SQL dump.
std::string generatedexport(int pages);
std::string generateddump(int pages);
