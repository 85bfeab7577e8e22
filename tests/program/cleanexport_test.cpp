// The clean mode on XML exports: the names of the export's own <siteinfo>
// and the targets of its <redirect> elements.
#include <gtest/gtest.h>

#include "tablefile/limits.h"
#include "tests/support/testsupport.h"

namespace {

struct Page {
  std::string title;
  int ns = 0;
  std::string redirect;  // the <redirect> element's title, or empty for none
  std::string text;      // XML character data
};

std::string exportof(const std::string &namespaces, const std::vector<Page> &pages) {
  std::string out = "<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.10/\" version=\"0.10\">\n"
                    "  <siteinfo>\n    <sitename>Wikipedia</sitename>\n    <namespaces>\n" +
                    namespaces + "    </namespaces>\n  </siteinfo>\n";
  int id = 1;
  for (const Page &page : pages) {
    out += "  <page>\n    <title>" + page.title + "</title>\n    <ns>" + std::to_string(page.ns) + "</ns>\n    <id>" +
           std::to_string(id++) + "</id>\n";
    if (!page.redirect.empty()) out += "    <redirect title=\"" + page.redirect + "\" />\n";
    out += "    <revision>\n      <id>7</id>\n      <text xml:space=\"preserve\">" + page.text +
           "</text>\n    </revision>\n  </page>\n";
  }
  return out + "</mediawiki>\n";
}

std::string convert(const std::string &xml, const std::vector<std::string> &options, std::string *output = nullptr,
                    bool templates = false) {
  // The default tables of the build, but no names.lxt (and templates.lxt only when asked).
  Sandbox box;
  for (const char *table : tablefilenames)
    std::filesystem::copy_file(std::filesystem::path(LEXIFORM_BIN) / table, box.dir / table);
  if (templates)
    std::filesystem::copy_file(std::filesystem::path(LEXIFORM_BIN) / templatestablename, box.dir / templatestablename);
  writebytes(box.dir / "export.xml", xml);
  std::vector<std::string> arguments{"export.xml", "d.txt", "quiet"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  RunResult r = box.run(arguments);
  EXPECT_EQ(r.exitcode, 0) << r.output;
  if (output) *output = r.output;
  return readbytes(box.dir / "d.txt");
}

// A Polish wiki's names come from its export alone, without any names.lxt.
TEST(CleanExport, NamesOfTheSiteinfo) {
  std::string namespaces = "      <namespace key=\"-2\" case=\"first-letter\">Media</namespace>\n"
                           "      <namespace key=\"0\" case=\"first-letter\" />\n"
                           "      <namespace key=\"1\" case=\"first-letter\">Dyskusja</namespace>\n"
                           "      <namespace key=\"6\" case=\"first-letter\">Plik</namespace>\n"
                           "      <namespace key=\"14\" case=\"first-letter\">Kategoria</namespace>\n";
  std::string xml = exportof(namespaces, {{"Kraków", 0, "", "Miasto [[Plik:K.jpg|mały [[Wawel]]]] nad [[Wisła|Wisłą]]."
                                                             "\n[[Kategoria:Miasta]]\n[[File:X.jpg]]"},
                                          {"Kraków", 1, "", "Talk"}});
  EXPECT_EQ(convert(xml, {"clean"}), "Kraków /// Miasto nad Wisłą.\r\n");
  // Without clean, the text keeps every byte of its markup.
  EXPECT_EQ(convert(xml, {}),
            "Kraków /// Miasto [Plik:K.jpg|mały [Wawel] nad [Wisła|Wisłą]. \\ [Kategoria:Miasta] \\ [File:X.jpg]\r\n");
}

// Templates written with the export's own name of namespace 10 are the
// templates of templates.lxt; without the table every template goes.
TEST(CleanExport, TemplatesUnderTheNamespaceOfTheSiteinfo) {
  std::string namespaces = "      <namespace key=\"10\" case=\"first-letter\">\xC5\x9C" "ablono</namespace>\n";
  std::string xml = exportof(namespaces, {{"Vorto", 0, "", "{{\xC5\x9C" "ablono:Nowrap|a}} {{nowrap|b}} "
                                                           "{{Template:nowrap|c}} {{Vorlage:nowrap|d}} e"}});
  EXPECT_EQ(convert(xml, {"clean"}, nullptr, true), "Vorto /// a b c e\r\n");
  EXPECT_EQ(convert(xml, {"clean"}), "Vorto /// e\r\n");
}

// The <redirect> element makes a page a redirect whatever its text's word is;
// its target is found again for the right page among many, across the
// pieces in which the export is read.
TEST(CleanExport, RedirectElements) {
  std::vector<Page> pages;
  std::string want;
  for (int n = 1; n <= 3000; ++n) {
    std::string title = "P" + std::to_string(10000 + n);
    if (n % 7 == 0) {
      pages.push_back({title, 0, "Ziel &amp; " + std::to_string(n), "#UNKNOWNWORD [[Somewhere]] {{R}}"});
      want += title + " /// -> Ziel & " + std::to_string(n) + "\r\n";
    } else {
      pages.push_back({title, 0, "", "Text " + std::string(200, 'x') + " [[Link|" + std::to_string(n) + "]]"});
      want += title + " /// Text " + std::string(200, 'x') + " " + std::to_string(n) + "\r\n";
    }
  }
  std::string output;
  std::string got = convert(exportof("", pages), {"clean"}, &output);
  EXPECT_TRUE(got == want);
  EXPECT_NE(output.find("\nredirects: 428\n"), std::string::npos) << output;
  // Without clean, nothing is a redirect.
  EXPECT_NE(convert(exportof("", pages), {}).find("P10007 /// #UNKNOWNWORD [Somewhere] {{R}}\r\n"),
            std::string::npos);
}

}  // namespace
