/*
 * Checks how an article's text becomes pieces in the temporary file and nodes in the index, and
 * how those nodes are put in dictionary order. The fixture gives store() a real file, and its
 * helpers read that file back through the offsets and lengths of the index, so text, file and
 * index are checked against each other. The ordering tests need no file: they feed titles straight
 * to the topic table and index and compare the result with fixed lists or a plain linked list.
 */
#include <gtest/gtest.h>

#include <random>

#include "converter/dictionary/store.h"
#include "converter/dictionary/topics.h"
#include "converter/driver/run.h"
#include "converter/dictionary/writer.h"
#include "converter/markup/text.h"
#include "tests/support/plainforms.h"
#include "tests/support/testsupport.h"

namespace {

struct StoreFixture : testing::Test {
  TempDir dir;
  std::unique_ptr<::Run> run;
  // A fresh run for each test, and for each case of a test's table.
  void SetUp() override {
    // A test's table calls SetUp again after the framework's own call, so the earlier run's file
    // is closed before the run is replaced. The name is the same each time, and openwrite empties
    // the file, so offsets begin at 0 again.
    if (run) TearDown();
    run = makerun();
    TempStore &tempstore = run->store.temp;
    ASSERT_TRUE(storereserve(run->store));
    tempstore.name = (dir / "t.tmp").string();
    ASSERT_TRUE(openwrite(tempstore.file, tempstore.name));
  }
  void TearDown() override { closefile(run->store.temp.file); }
  void storetext(std::string title, const std::string &text) {
    // The topic must exist before its text is stored, since the pieces are counted in its slot.
    // The title is taken by value because addtopic may shorten it.
    addtopic(run->topics, title);
    store(run->store, run->topics, run->console, text, title, true);
  }
  std::size_t indexcount() { return ::indexcount(run->store.index); }
  EntryNode indexnode(std::size_t k) { return ::indexnode(run->store.index, k); }
  std::string tempbytes() {
    // The file is read by name, not through the store, so what the store still holds has to be
    // written out first.
    tempflush(run->store.temp);
    return readbytes(run->store.temp.name);
  }
  std::vector<std::string> pieces() {
    std::string bytes = tempbytes();
    std::vector<std::string> out;
    // The stored length includes the zero byte, so a piece's text is one byte shorter. These are
    // the pieces in index order, which is the order of storing as long as indexorder has not run.
    for (std::size_t k = 0; k < indexcount(); ++k) {
      EntryNode node = indexnode(k);
      EXPECT_LE(node.offset + node.storedlength, bytes.size());
      EXPECT_EQ(bytes[node.offset + node.storedlength - 1], '\0');
      out.push_back(bytes.substr(node.offset, node.storedlength - 1));
    }
    return out;
  }
};

std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

TEST_F(StoreFixture, CutsLongTexts) {
  struct Case {
    const char *what;
    std::string text;
    // Each length counts the text, the added "..." marks and the zero byte. For 2994 bytes without
    // a blank, the cut falls after 1495: 1495 + 3 + 1 = 1499, and the other 1499 give 3 + 1499 + 1
    // = 1503.
    std::vector<std::size_t> lengths;  // stored lengths of the pieces
  };
  std::string blankat2000 = letters(3000);
  blankat2000[2000] = ' ';
  std::string blanks = letters(10000);
  for (std::size_t i = 100; i < blanks.size(); i += 700) blanks[i] = ' ';
  const std::vector<Case> cases = {
      {"2993 bytes are one piece", letters(2993), {2994}},
      {"2994 bytes are cut", letters(2994), {1499, 1503}},
      {"the last blank in reach", blankat2000, {2004, 1004}},
      {"no blank: a hard cut", letters(3000), {1499, 1509}},
      {"empty text", "", {1}},
      {"markers at the end go", "abc \\  \\ ", {4}},
      {"a two-byte text stays", " \\", {3}},
      {"backslash blank stays", "ab\\ ", {5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    storetext("T", c.text);
    std::vector<std::size_t> lengths;
    for (std::size_t k = 0; k < indexcount(); ++k) lengths.push_back(indexnode(k).storedlength);
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(run->store.storedentries, static_cast<std::int32_t>(c.lengths.size()));
    // The title is the first one added to a fresh table, so it has slot 1.
    EXPECT_EQ(run->topics.slots[1].entrycount, static_cast<std::int32_t>(c.lengths.size()));
    TearDown();
  }
  SetUp();
  storetext("T", blankat2000);
  std::vector<std::string> p = pieces();
  EXPECT_EQ(p[0], blankat2000.substr(0, 2000) + "...");
  // The blank at the cut is not dropped: it opens the second piece, right after the dots. Joining
  // the pieces without their dots therefore gives back the exact text.
  EXPECT_EQ(p[1], "..." + blankat2000.substr(2000));
  // Many cuts: every piece ends in "..." but the last, every piece after the
  // first begins with it, and together they hold the text.
  SetUp();
  storetext("T", blanks);
  p = pieces();
  ASSERT_GT(p.size(), 3u);
  std::string joined;
  for (std::size_t i = 0; i < p.size(); ++i) {
    std::string s = p[i];
    // 2996 is the longest uncut text, 2993 bytes, plus one "...".
    EXPECT_LE(s.size(), 2996u);
    if (i > 0) {
      ASSERT_TRUE(s.starts_with("..."));
      s = s.substr(3);
    }
    if (i + 1 < p.size()) {
      ASSERT_TRUE(s.ends_with("..."));
      s.resize(s.size() - 3);
    }
    joined += s;
  }
  EXPECT_EQ(joined, blanks);
}

TEST_F(StoreFixture, TempStoreHoldsPiecesWithTheirZeroBytes) {
  storetext("A", "abc");
  storetext("B", "defgh");
  // The length is given because the text holds zero bytes, at which a plain literal would end. "B"
  // starts at 4, after the three letters and zero byte of "abc".
  EXPECT_EQ(tempbytes(), std::string("abc\0defgh\0", 10));
  EXPECT_EQ(indexnode(1).offset, 4u);
  EXPECT_EQ(indexnode(1).storedlength, 6u);
}

// Returns the positions in the stream in sorted order. Each position is stored as the node's
// offset, so it can be read back after sorting and shows which of several equal titles came first.
std::vector<int> fastorder(const std::vector<std::string> &stream) {
  TopicTable topics;
  EntryIndex index;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    std::string title = stream[i];
    if (topicslot(topics, title) == 0) addtopic(topics, title);
    indexinsert(index, static_cast<std::uint32_t>(topicslot(topics, title)), i, 1);
  }
  indexorder(index, topics);
  std::vector<int> out;
  for (std::size_t k = 0; k < indexcount(index); ++k) out.push_back(static_cast<int>(indexnode(index, k).offset));
  return out;
}

TEST(Index, OrdersByUnsignedBytesWithTiesInInsertionOrder) {
  std::vector<std::string> stream{"Zug", "ab", "Ab", "AB", "Abc", "ab", "\xC3\x84pfel", "Zug", ""};
  std::vector<int> order = fastorder(stream);
  std::vector<std::string> heads;
  for (int id : order) heads.push_back(stream[static_cast<std::size_t>(id)]);
  EXPECT_EQ(heads, (std::vector<std::string>{"", "AB", "Ab", "Abc", "Zug", "Zug", "ab", "ab", "\xC3\x84pfel"}));
  // "Zug" stands at 0 and 7 and "ab" at 1 and 5; equal titles cannot show their order by text, so
  // the positions are checked.
  EXPECT_EQ(order[4], 0);
  EXPECT_EQ(order[6], 1);
}

TEST(Index, SameOrderAsTheLinkedListOnRandomStreams) {
  std::mt19937 random(11);
  // The length 12 takes in the literal's closing zero, so titles with zero bytes are tried along
  // with bytes above 0x7F, which would sort wrongly as signed characters.
  const std::string alphabet = std::string("aAbBzZ \x7F\x80\xC3\xFF", 12);
  for (int round = 0; round < 30; ++round) {
    std::vector<std::string> stream;
    ListIndex list;
    int n = 1 + static_cast<int>(random() % 2000);
    for (int i = 0; i < n; ++i) {
      std::string h;
      std::size_t len = random() % 4;
      for (std::size_t k = 0; k < len; ++k) h.push_back(alphabet[random() % alphabet.size()]);
      // addtopic strips blanks at the end but the list gets the title as it is, so such a title
      // would differ between the two.
      if (!h.empty() && h.back() == ' ') h.back() = 'x';  // titles never end in a blank
      // Runs of one headword, as the pieces of a long article come.
      int repeat = random() % 8 == 0 ? 1 + static_cast<int>(random() % 5) : 1;
      for (int r = 0; r < repeat; ++r) {
        list.insert(h, static_cast<int>(stream.size()));
        stream.push_back(h);
      }
    }
    ASSERT_EQ(fastorder(stream), list.order()) << "round " << round;
  }
}

TEST(Writer, NumberingHasLeadingZerosToTheTotalsWidth) {
  EXPECT_EQ(numbering(2, 3), " (2/3)");
  EXPECT_EQ(numbering(2, 12), " (02/12)");
  EXPECT_EQ(numbering(12, 12), " (12/12)");
  EXPECT_EQ(numbering(7, 100), " (007/100)");
  // A total of zero adds no padding and is printed as it stands.
  EXPECT_EQ(numbering(2, 0), " (2/0)");
}

}  // namespace
