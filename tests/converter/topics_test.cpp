/*
 * Checks the topic table: slots numbered from 1 in the order of adding, a count and a running
 * number for a title, and the hit and miss counters of the lookups. The table is global, so each
 * test begins with topicsreset. The last test sends random calls to it and to LinearTopics and
 * compares the two after every step.
 */
#include <gtest/gtest.h>

#include <random>

#include "converter/dictionary/topics.h"
#include "tests/support/plainforms.h"

namespace {

TEST(Topics, CountsHitsAndMissesFromTheLastHit) {
  topicsreset();
  EXPECT_EQ(findtopic("Ast"), 0);
  for (std::string t : {"Ast", "Baum", "Zweig"}) addtopic(t);
  EXPECT_EQ(findtopic("Ast"), 1);  // no last hit yet: from slot 1, a hit
  EXPECT_EQ(topics.hits, 1);
  EXPECT_EQ(findtopic("Baum"), 2);
  EXPECT_EQ(findtopic("Zweig"), 3);
  EXPECT_EQ(topics.hits, 3);
  // Slot 1 lies before the last hit, slot 3, so finding it counts as a miss. A title that is not
  // in the table, like "Wald" below, changes neither the counters nor lasthit.
  EXPECT_EQ(findtopic("Ast"), 1);
  EXPECT_EQ(topics.misses, 1);
  EXPECT_EQ(findtopic("Wald"), 0);
  EXPECT_EQ(topics.hits, 3);
  EXPECT_EQ(topics.misses, 1);
  EXPECT_EQ(topics.lasthit, 1);
  EXPECT_EQ(findtopic("ast"), 0);
  EXPECT_EQ(findtopic("Ast "), 0);
}

TEST(Topics, AddTopicShortensTheCallersTitle) {
  topicsreset();
  std::string title = "Haus  ";
  addtopic(title);
  EXPECT_EQ(title, "Haus");
  EXPECT_EQ(topics.count, 1);
  addtopic(title);
  EXPECT_EQ(topics.count, 1);
  EXPECT_EQ(topiccount("Haus"), 2);
  std::string blank = " ";
  addtopic(blank);
  EXPECT_EQ(blank, "");
  EXPECT_EQ(topictitle(2), "");
  // The number rises with each call and does not stop at the count: the third call gives 3 while
  // topiccount stays 2.
  EXPECT_EQ(topicnumber("Haus"), 1);
  EXPECT_EQ(topicnumber("Haus"), 2);
  EXPECT_EQ(topicnumber("Haus"), 3);
  EXPECT_EQ(topiccount("Haus"), 2);
  EXPECT_EQ(topicnumber("Dach"), 0);
  EXPECT_EQ(topiccount("Dach"), 0);
}

// The hashed table gives the results and counters of the plain one.
TEST(Topics, SameAsTheLinearTableOnRandomStreams) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    // Seeds 1 to 3 draw from 61 titles, so most adds are repeats; seed 4 draws from 5001 and fills
    // many slots.
    std::uniform_int_distribution<int> titlepick(0, seed == 4 ? 5000 : 60);
    topicsreset();
    LinearTopics plain;
    for (int step = 0; step < 20000; ++step) {
      std::string title = std::to_string(titlepick(random));
      title.insert(0, 1, 't');
      if (random() % 5 == 0) title += "  ";
      std::string copy = title;
      // The writer asks by slot; a title without one is asked by name.
      std::int32_t slot = topicslot(title);
      switch (random() % 6) {
        case 0: ASSERT_EQ(findtopic(title), plain.find(title)); break;
        case 1: addtopic(title); plain.add(copy); ASSERT_EQ(title, copy); break;
        case 2: ASSERT_EQ(topiccount(title), plain.count(title)); break;
        case 3: ASSERT_EQ(topicnumber(title), plain.number(title)); break;
        case 4: ASSERT_EQ(slot ? topiccountslot(slot) : topiccount(title), plain.count(title)); break;
        default: ASSERT_EQ(slot ? topicnumberslot(slot) : topicnumber(title), plain.number(title)); break;
      }
      // topicslot ran in this step without a counterpart in plain, so these checks also show that
      // it leaves the counters and lasthit alone.
      ASSERT_EQ(topics.hits, plain.hits);
      ASSERT_EQ(topics.misses, plain.misses);
      ASSERT_EQ(topics.lasthit, plain.lasthit);
    }
    // Entry 0 of plain.titles is no topic, hence the 1 taken off.
    ASSERT_EQ(topics.count, static_cast<std::int32_t>(plain.titles.size()) - 1);
    for (std::int32_t slot = 1; slot <= topics.count; ++slot) ASSERT_EQ(topictitle(slot), plain.titles[slot]);
  }
}

}  // namespace
