/*
 * Checks the table of titles: its slots, the count of each title, the running numbers handed out
 * for it, and the statistics of its lookups. Two tests walk through small cases by hand. The third
 * drives the table and a plain linear one with the same random calls and compares results and
 * counters after each step, so a change to the hashing must keep the counters of a linear search
 * too.
 */
#include <gtest/gtest.h>

#include <random>

#include "converter/driver/run.h"
#include "converter/dictionary/topics.h"
#include "tests/support/plainforms.h"

namespace {

TEST(Topics, CountsHitsAndMissesFromTheLastHit) {
  auto run = makerun();
  TopicTable &topics = run->topics;

  EXPECT_EQ(findtopic(topics, "Ast"), 0);
  for (std::string t : {"Ast", "Baum", "Zweig"}) addtopic(topics, t);
  EXPECT_EQ(findtopic(topics, "Ast"), 1);  // no last hit yet: from slot 1, a hit
  EXPECT_EQ(topics.hits, 1);
  EXPECT_EQ(findtopic(topics, "Baum"), 2);
  EXPECT_EQ(findtopic(topics, "Zweig"), 3);
  EXPECT_EQ(topics.hits, 3);
  // The last hit was slot 3 and "Ast" lies before it, so this counts as a miss although the title
  // is found.
  EXPECT_EQ(findtopic(topics, "Ast"), 1);
  EXPECT_EQ(topics.misses, 1);
  // A title that is not in the table changes neither counter and leaves the last hit where it was.
  EXPECT_EQ(findtopic(topics, "Wald"), 0);
  EXPECT_EQ(topics.hits, 3);
  EXPECT_EQ(topics.misses, 1);
  EXPECT_EQ(topics.lasthit, 1);
  EXPECT_EQ(findtopic(topics, "ast"), 0);
  EXPECT_EQ(findtopic(topics, "Ast "), 0);
}

TEST(Topics, AddTopicShortensTheCallersTitle) {
  auto run = makerun();
  TopicTable &topics = run->topics;

  std::string title = "Haus  ";
  addtopic(topics, title);
  EXPECT_EQ(title, "Haus");
  EXPECT_EQ(topics.count, 1);
  addtopic(topics, title);
  EXPECT_EQ(topics.count, 1);
  // The count goes up with each addtopic, while the table still holds one slot for the title.
  EXPECT_EQ(topiccount(topics, "Haus"), 2);
  std::string blank = " ";
  addtopic(topics, blank);
  EXPECT_EQ(blank, "");
  EXPECT_EQ(topictitle(topics, 2), "");
  EXPECT_EQ(topicnumber(topics, "Haus"), 1);
  EXPECT_EQ(topicnumber(topics, "Haus"), 2);
  // Numbers run on past the count of 2, and handing them out does not change that count.
  EXPECT_EQ(topicnumber(topics, "Haus"), 3);
  EXPECT_EQ(topiccount(topics, "Haus"), 2);
  EXPECT_EQ(topicnumber(topics, "Dach"), 0);
  EXPECT_EQ(topiccount(topics, "Dach"), 0);
}

// The hashed table gives the results and counters of the plain one.
TEST(Topics, SameAsTheLinearTableOnRandomStreams) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    TopicTable topics;
    std::mt19937 random(seed);
    // Up to 61 titles make repeats frequent; the last seed draws from 5001, so the table grows
    // much larger.
    std::uniform_int_distribution<int> titlepick(0, seed == 4 ? 5000 : 60);
    LinearTopics plain;
    for (int step = 0; step < 20000; ++step) {
      std::string title = std::to_string(titlepick(random));
      title.insert(0, 1, 't');
      if (random() % 5 == 0) title += "  ";
      std::string copy = title;
      // The writer asks by slot; a title without one is asked by name.
      std::int32_t slot = topicslot(topics, title);
      switch (random() % 6) {
        case 0: ASSERT_EQ(findtopic(topics, title), plain.find(title)); break;
        case 1: addtopic(topics, title); plain.add(copy); ASSERT_EQ(title, copy); break;
        case 2: ASSERT_EQ(topiccount(topics, title), plain.count(title)); break;
        case 3: ASSERT_EQ(topicnumber(topics, title), plain.number(title)); break;
        case 4: ASSERT_EQ(slot ? topiccountslot(topics, slot) : topiccount(topics, title), plain.count(title)); break;
        // Handing out a number advances the title's state, so just one of the two forms may run
        // for each step of the plain table.
        default: ASSERT_EQ(slot ? topicnumberslot(topics, slot) : topicnumber(topics, title), plain.number(title)); break;
      }
      // The slot lookup above has no counterpart in the plain table, so these also show that
      // topicslot leaves the statistics alone.
      ASSERT_EQ(topics.hits, plain.hits);
      ASSERT_EQ(topics.misses, plain.misses);
      ASSERT_EQ(topics.lasthit, plain.lasthit);
    }
    // Slots count from 1, and the plain table's entry 0 is no title, hence the one less.
    ASSERT_EQ(topics.count, static_cast<std::int32_t>(plain.titles.size()) - 1);
    for (std::int32_t slot = 1; slot <= topics.count; ++slot) ASSERT_EQ(topictitle(topics, slot), plain.titles[slot]);
  }
}

}  // namespace
