#include "converter/tables/tables.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "converter/base/platform.h"
#include "tablefile/tablefile.h"

namespace tablesdetail {
const char asciitext[128] = {
#define ROW(b) char(b), char(b + 1), char(b + 2), char(b + 3), char(b + 4), char(b + 5), char(b + 6), char(b + 7)
    ROW(0), ROW(8), ROW(16), ROW(24), ROW(32), ROW(40), ROW(48), ROW(56),
    ROW(64), ROW(72), ROW(80), ROW(88), ROW(96), ROW(104), ROW(112), ROW(120),
#undef ROW
};
}  // namespace tablesdetail

namespace {

using MapSlots = std::array<SlotText, codepointslots>;

void clearmap(Utf8Map &utf8map) {
  utf8map.slots.fill(SlotText{});
  utf8map.registered.reset();
}

void setslot(MapSlots &slots, const MappingRecord &record) {
  SlotText &slot = slots[record.code];
  slot = SlotText{};
  for (std::uint8_t b : record.text)
    if (b != 0) slot.bytes[slot.length++] = static_cast<char>(b);
}

void filltags(TagTable &tags, const std::vector<std::uint8_t> &bytes) {
  tags = TagTable{};
  for (TagRecord &record : parsetags(bytes).records) {
    if (tags.entries.size() + 1 >= tagcapacity) break;
    tags.entries.push_back({std::move(record.name), std::move(record.replacement)});
  }
  tags.entries.push_back({"/", ""});
  for (std::size_t i = 0; i < tags.entries.size(); ++i) {
    const std::string &name = tags.entries[i].name;
    if (!name.empty()) tags.byfirst[static_cast<std::uint8_t>(name[0])].push_back(static_cast<std::uint16_t>(i));
  }
}

void fillkeywords(TableKeywords &keywords, std::string &encoding, const std::vector<std::uint8_t> &bytes) {
  keywords = TableKeywords{};
  std::vector<std::string> lines = splitlines(bytes);
  encoding = tableencoding(lines);
  for (std::string &line : lines) {
    // The encoding line never fits as a keyword; it takes no keyword's place.
    if (isencodingline(line)) continue;
    if (keywords.keywords.size() >= keywordcapacity) break;
    keywords.keywords.push_back(std::move(line));
  }
  for (std::size_t i = 0; i < keywords.keywords.size(); ++i) {
    const std::string &kw = keywords.keywords[i];
    // Longer than the look-ahead, a keyword can never fit.
    if (kw.empty() || kw.size() > lookaheadlength) continue;
    auto first = static_cast<std::uint8_t>(kw[0]);
    keywords.byfirst[first].push_back(static_cast<std::uint16_t>(i));
    std::array<std::uint64_t, 4> &pair = keywords.pairs[first];
    if (kw.size() == 1) {
      pair.fill(~std::uint64_t{0});
    } else {
      auto second = static_cast<std::uint8_t>(kw[1]);
      pair[second >> 6] |= std::uint64_t{1} << (second & 63);
    }
  }
  for (int b = 0; b < 256; ++b)
    keywords.startsany[static_cast<std::size_t>(b)] = !keywords.byfirst[upcase(static_cast<std::uint8_t>(b))].empty();
}

void fillentities(EntityTable &entities, const std::vector<std::uint8_t> &bytes) {
  entities = EntityTable{};
  for (const std::string &line : splitlines(bytes)) {
    if (entities.entries.size() >= entitycapacity) break;
    EntityLine split = splitentity(line);
    entities.entries.push_back({std::move(split.name), std::move(split.replacement)});
  }
  for (std::size_t i = 0; i < entities.entries.size(); ++i) {
    const std::string &name = entities.entries[i].name;
    if (name.empty()) {
      if (entities.emptyname < 0) entities.emptyname = static_cast<int>(i);
    } else if (name.size() <= entitynamelimit) {
      entities.byfirst[static_cast<std::uint8_t>(name[0])].push_back(static_cast<std::uint16_t>(i));
    }
  }
}

// A table that is no regular file (a FIFO, a device) is one that cannot be
// opened: reading it could wait for ever.
std::vector<std::uint8_t> bytesof(const std::string &name) {
  std::vector<std::uint8_t> bytes;
  readregular(name, bytes);
  return bytes;
}

}  // namespace

std::string loadtables(Console &console, Tables &tables, const TablePlaces &places) {
  clearmap(tables.utf8map);
  const std::string &mapname = places.mapname;
  std::vector<std::uint8_t> map;
  std::error_code ec;
  std::string unreadable;
  std::string source = mapsource(places);
  if (readregular(source, map)) {
    std::int64_t count = 0;
    for (const MappingRecord &record : parsemappings(map).records) {
      setslot(tables.utf8map.slots, record);
      ++count;
      if (count % 1000 == 0) {
        conwrite(console, ".");
        if (count % 10000 == 0) conint(console, count);
        conpace(console);
      }
    }
  } else if (std::string why = lastreason();
             !places.installed() && !std::filesystem::exists(pathof(mapname), ec) && !ec) {
    // A missing table is created at once, so the user finds it after the run.
    // One that is no regular file counts as missing and is left alone: it is
    // never written.  The user's copy of an installed program waits until a
    // run has something to put into it.
    preparefile(pathof(mapname));
  } else if (std::filesystem::is_regular_file(pathof(source), ec)) {
    unreadable = why;
  }
  conline(console);
  filltags(tables.tags, bytesof(places.folder + htmltablename));
  fillkeywords(tables.keywords, tables.encoding, bytesof(places.folder + keywordtablename));
  fillentities(tables.entities, bytesof(places.folder + entitytablename));
  // Titles come out in the tables' encoding, and so they are shown.
  conencoding(console, tables.encoding);
  return unreadable;
}

void settables(Tables &tables, const std::vector<std::uint8_t> &utf8, const std::vector<std::uint8_t> &html,
               const std::vector<std::uint8_t> &table, const std::vector<std::uint8_t> &htmlesc) {
  clearmap(tables.utf8map);
  for (const MappingRecord &record : parsemappings(utf8).records) setslot(tables.utf8map.slots, record);
  filltags(tables.tags, html);
  fillkeywords(tables.keywords, tables.encoding, table);
  fillentities(tables.entities, htmlesc);
}

namespace {

std::vector<std::uint8_t> encodeslots(const MapSlots &slots) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t code = 1; code < codepointslots; ++code) {
    const SlotText &slot = slots[code];
    if (slot.length == 0) continue;
    auto record = encodemapping(static_cast<std::uint16_t>(code), slot.view());
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// The table as the file holds it now, read as the loading reads it, with a
// "?" record for each code this run registered that has no text there.
// While nothing else wrote the file since the loading, this is the map.
std::vector<std::uint8_t> mergedmap(const Utf8Map &utf8map, std::span<const std::uint8_t> now) {
  auto slots = std::make_unique<MapSlots>();
  for (const MappingRecord &record : parsemappings(now).records) setslot(*slots, record);
  for (std::uint32_t code = 1; code < codepointslots; ++code) {
    SlotText &slot = (*slots)[code];
    if (utf8map.registered[code] && slot.length == 0) slot = utf8map.slots[code];
  }
  return encodeslots(*slots);
}

// Made as the XDG base directory rules ask, for the owner only; a
// folder that is there already is left as it is.
void makeuserfolder(const std::filesystem::path &folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return;
  if (folder.has_parent_path() && folder.parent_path() != folder) makeuserfolder(folder.parent_path());
  if (std::filesystem::create_directory(folder, ec))
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
}

}  // namespace

std::vector<std::uint8_t> mapbytes(const Tables &tables) { return encodeslots(tables.utf8map.slots); }

bool savemap(const Tables &tables, const TablePlaces &places, std::string &failedname, std::string *reason) {
  const std::string &name = places.mapname;
  std::vector<std::uint8_t> shared;
  bool sharedread = true;
  if (places.installed()) {
    if (!tables.utf8map.registered.any()) return true;
    std::error_code ec;
    // A shared table that exists but cannot be read must not be shadowed by
    // a copy that lacks its records.
    sharedread = readregular(places.sharedmapname, shared) ||
                 (!std::filesystem::exists(pathof(places.sharedmapname), ec) && !ec);
    if (!sharedread && mapsource(places) == places.sharedmapname) {
      failedname = name;
      return false;
    }
    makeuserfolder(pathof(name).parent_path());
  }
  bool refused = false;
  std::string error = updatefileatomic(pathof(name), [&](std::span<const std::uint8_t> now) {
    std::span<const std::uint8_t> base = now;
    if (places.installed() && now.empty()) {
      if (!sharedread) {
        refused = true;
        return std::optional<std::vector<std::uint8_t>>();
      }
      base = shared;
    }
    std::optional<std::vector<std::uint8_t>> bytes = mergedmap(tables.utf8map, base);
    if (std::equal(bytes->begin(), bytes->end(), base.begin(), base.end())) bytes.reset();
    return bytes;
  });
  if (!error.empty() || refused) {
    failedname = name;
    if (reason) *reason = error;
    return false;
  }
  return true;
}

std::uint32_t decodechar(std::uint32_t packed) {
  std::uint32_t b0 = packed & 0xFF, b1 = (packed >> 8) & 0xFF, b2 = (packed >> 16) & 0xFF;
  if (b0 < 0x80) return b0;
  if (b0 >= 0xC0 && b0 <= 0xDF) return (b0 & 0x1F) * 64 + (b1 & 0x3F);
  if (b0 >= 0xE0 && b0 <= 0xEF) return (b0 & 0x0F) * 4096 + (b1 & 0x3F) * 64 + (b2 & 0x3F);
  return replacementchar;
}

std::string_view marktext(const Tables &tables, std::uint32_t code) {
  std::string_view text = tables.utf8map.slots[code].view();
  return text == "?" ? std::string_view() : text;
}

std::vector<std::string> clauseendtexts(const Tables &tables) {
  static constexpr std::uint16_t marks[] = {0x3002, 0xFF01, 0xFF1F, 0x3001, 0xFF0C, 0xFF1B, 0xFF1A};
  std::vector<std::string> texts;
  for (std::uint16_t code : marks) {
    std::string_view text = marktext(tables, code);
    // A blank already ends a piece.
    if (!text.empty() && text.find(' ') == std::string_view::npos) texts.emplace_back(text);
  }
  return texts;
}
