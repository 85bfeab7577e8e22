/*
 * Reads a finished run's results for the tests: a figure from the console output, and a
 * dictionary's bytes split into lines.
 */
#include "tests/robustness/child.h"

const std::string keywordpanic = "PANIC:  keyword end not found?!?\n";
const std::string entrypanic = "PANIC:  entry end not found?!?\n";
const std::string nodatapanic = "PANIC:  start of data not found?!?\n";

long long reported(const std::string &output, const std::string &label) {
  // The last match counts, and the label must follow a line feed, so one opening the output is
  // missed.
  std::size_t at = output.rfind("\n" + label);
  if (at == std::string::npos) return -1;
  return std::stoll(output.substr(at + 1 + label.size()));
}

std::vector<std::string> diclines(const std::string &bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  // An unterminated tail is marked so that comparisons fail: "a\r\nb" gives "a" and "b<no line
  // end>".
  if (start < bytes.size()) lines.push_back(bytes.substr(start) + "<no line end>");
  return lines;
}
