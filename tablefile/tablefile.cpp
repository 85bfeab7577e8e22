/*
 * Turns the raw bytes of the tables into records and lines and back, and works out which encoding
 * a folder's tables name. The parsers and encoders work on the caller's bytes alone and keep
 * nothing between calls; readfile does the disk access, and folderencoding chains it with
 * splitlines and tableencoding. Damaged content is no error here: lengths are clamped, long lines
 * are cut, and the size of a partial record goes into trailing. A caller of readfile has to look
 * at status first, because a failed read leaves bytes empty just as an empty file does.
 */
#include "tablefile/tablefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

MappingRead parsemappings(std::span<const std::uint8_t> bytes) {
  MappingRead result;
  // The division drops a partial record: 30 bytes give 2 records, and 6 are reported as trailing.
  std::size_t whole = bytes.size() / mappingrecordsize;
  result.records.reserve(whole);
  for (std::size_t i = 0; i < whole; ++i) {
    const std::uint8_t *p = bytes.data() + i * mappingrecordsize;
    MappingRecord record;
    // Built byte by byte, so the host's byte order does not matter: 0x34 0x12 gives 0x1234.
    record.code = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    std::memcpy(record.text.data(), p + 2, mappingtextsize);
    result.records.push_back(record);
  }
  result.trailing = bytes.size() % mappingrecordsize;
  return result;
}

// A zero is skipped, not taken as the end: 41 00 42 gives "AB".
std::string mappingtext(const std::array<std::uint8_t, mappingtextsize> &text) {
  std::string out;
  for (std::uint8_t b : text)
    if (b != 0) out.push_back(static_cast<char>(b));
  return out;
}

std::array<std::uint8_t, mappingrecordsize> encodemapping(std::uint16_t code, std::string_view text) {
  std::array<std::uint8_t, mappingrecordsize> out{};
  out[0] = static_cast<std::uint8_t>(code & 0xFF);
  out[1] = static_cast<std::uint8_t>(code >> 8);
  // The cut counts bytes, not characters, so it can split a multibyte character; a shorter text is
  // padded by the zeros out starts with.
  std::size_t n = std::min(text.size(), mappingtextsize);
  std::memcpy(out.data() + 2, text.data(), n);
  return out;
}

// Copies the text field whole, so a parsed record is written back byte for byte, zeros between
// text bytes included.
std::array<std::uint8_t, mappingrecordsize> encodemapping(const MappingRecord &record) {
  std::array<std::uint8_t, mappingrecordsize> out{};
  out[0] = static_cast<std::uint8_t>(record.code & 0xFF);
  out[1] = static_cast<std::uint8_t>(record.code >> 8);
  std::memcpy(out.data() + 2, record.text.data(), mappingtextsize);
  return out;
}

TagRead parsetags(std::span<const std::uint8_t> bytes) {
  TagRead result;
  std::size_t whole = bytes.size() / tagrecordsize;
  result.records.reserve(whole);
  for (std::size_t i = 0; i < whole; ++i) {
    const std::uint8_t *p = bytes.data() + i * tagrecordsize;
    // The clamp keeps a bad length byte inside its own field: 200 is read as 15, which ends at
    // p[15], just before the second length byte at p[16].
    std::size_t n = std::min<std::size_t>(p[0], tagfieldsize);
    std::size_t m = std::min<std::size_t>(p[16], tagfieldsize);
    TagRecord record;
    record.name.assign(reinterpret_cast<const char *>(p + 1), n);
    record.replacement.assign(reinterpret_cast<const char *>(p + 17), m);
    result.records.push_back(std::move(record));
  }
  result.trailing = bytes.size() % tagrecordsize;
  return result;
}

std::array<std::uint8_t, tagrecordsize> encodetag(std::string_view name, std::string_view replacement) {
  std::array<std::uint8_t, tagrecordsize> out{};
  std::size_t n = std::min(name.size(), tagfieldsize);
  std::size_t m = std::min(replacement.size(), tagfieldsize);
  // The length stored is the one after the cut, so parsetags reads back exactly the bytes copied
  // here.
  out[0] = static_cast<std::uint8_t>(n);
  std::memcpy(out.data() + 1, name.data(), n);
  out[16] = static_cast<std::uint8_t>(m);
  std::memcpy(out.data() + 17, replacement.data(), m);
  return out;
}

std::vector<std::string> splitlines(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  if (bytes.empty()) return lines;  // an empty span may have no data pointer at all
  std::size_t end = bytes.size();
  // The end mark counts even in the middle of a line; the text before it still becomes a line.
  if (const std::uint8_t *eof = static_cast<const std::uint8_t *>(std::memchr(bytes.data(), 0x1A, bytes.size())))
    end = static_cast<std::size_t>(eof - bytes.data());
  std::size_t i = 0;
  // A last line without a line feed is kept, and a final line feed adds no empty line: "a\nb" and
  // "a\nb\n" both give two lines.
  while (i < end) {
    std::string line;
    std::size_t taken = 0;  // carriage returns count against the limit, then vanish
    while (i < end && bytes[i] != 0x0A) {
      if (taken < linelimit) {
        if (bytes[i] != 0x0D) line.push_back(static_cast<char>(bytes[i]));
        ++taken;
      }
      // Moves on past the limit too, so the rest of a long line is dropped and does not turn up as
      // the next line.
      ++i;
    }
    if (i < end) ++i;  // the line feed
    lines.push_back(std::move(line));
  }
  return lines;
}

// Later semicolons belong to the replacement: "a;b;c" gives "a" and "b;c".
EntityLine splitentity(std::string_view line) {
  std::size_t semi = line.find(';');
  if (semi == std::string_view::npos) return {std::string(), std::string(line)};
  return {std::string(line.substr(0, semi)), std::string(line.substr(semi + 1))};
}

FileBytes readfile(const std::filesystem::path &path) {
  FileBytes result;
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  // Any error from status counts as missing, with the system's message kept. Links are followed,
  // so a link to nothing is missing too.
  if (ec || !std::filesystem::exists(st)) {
    result.status = FileStatus::missing;
    result.error = ec ? ec.message() : "No such file or directory";
    return result;
  }
  if (std::filesystem::is_directory(st)) {
    result.status = FileStatus::unreadable;
    result.error = "Is a directory";
    return result;
  }
#ifndef _WIN32
  // A shared lock: a table that is being rewritten in place is read whole,
  // once the rewrite is done.
  // Opened without waiting: a FIFO without a writer would block for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.status = FileStatus::unreadable;
    result.error = std::strerror(errno);
    return result;
  }
  {
    struct stat what {};
    // Checked on the open descriptor, since the path may lead to something else by now than when
    // status looked.
    if (::fstat(fd, &what) != 0 || !S_ISREG(what.st_mode)) {
      ::close(fd);
      result.status = FileStatus::unreadable;
      result.error = "not a regular file";
      return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  // A signal only restarts the wait; on any other failure the file is read without the lock.
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  struct stat held {};
  // The size is only a hint for the allocation; the loop below reads until read reports the end.
  if (::fstat(fd, &held) == 0 && held.st_size > 0) result.bytes.reserve(static_cast<std::size_t>(held.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.status = FileStatus::unreadable;
      // The reason is taken before close, which may change errno.
      result.error = std::strerror(errno);
      result.bytes.clear();
      ::close(fd);
      return result;
    }
    if (got == 0) break;
    result.bytes.insert(result.bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
#else
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.status = FileStatus::unreadable;
    result.error = std::strerror(errno);
    return result;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) size = 0;
  result.bytes.resize(static_cast<std::size_t>(size));
  // A read that comes up short also fails the stream, so a partial file is never returned as ok.
  if (size > 0 && !in.read(reinterpret_cast<char *>(result.bytes.data()), size)) {
    result.status = FileStatus::unreadable;
    result.error = "read error";
    result.bytes.clear();
    return result;
  }
#endif
  result.status = FileStatus::ok;
  return result;
}

// The prefix ends in a space and case counts, so neither "encoding" alone nor "Encoding UTF-8"
// matches.
bool isencodingline(std::string_view line) { return line.starts_with(encodingprefix); }

// The first encoding line decides, even when nothing follows its prefix. Only spaces are trimmed,
// not tabs.
std::string tableencoding(const std::vector<std::string> &keywordlines) {
  for (const std::string &line : keywordlines)
    if (isencodingline(line)) {
      std::string_view name = std::string_view(line).substr(encodingprefix.size());
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      return std::string(name);
    }
  return {};
}

std::string folderencoding(const std::filesystem::path &folder) {
  FileBytes file = readfile(folder / keywordtablename);
  // An unreadable table gives the same "" as a missing one.
  if (file.status != FileStatus::ok) return {};
  return tableencoding(splitlines(file.bytes));
}

bool isutf8encoding(std::string_view name) {
  std::string upper;
  // Plain ASCII arithmetic, so the result does not depend on the locale.
  for (char c : name) upper.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  return upper == "UTF-8" || upper == "UTF8";
}

std::uint32_t encodingcodepage(std::string_view name) {
  std::string up;
  for (char c : name) up.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  struct Alias {
    const char *name;
    std::uint32_t codepage;
  };
  static constexpr Alias aliases[] = {
      {"UTF-8", utf8codepage}, {"UTF8", utf8codepage}, {"ASCII", asciicodepage}, {"US-ASCII", asciicodepage},
      {"SHIFT_JIS", 932},      {"SHIFT-JIS", 932},     {"SJIS", 932},            {"EUC-KR", 51949},
      {"GBK", 936},            {"BIG5", 950},          {"KOI8-R", 20866},        {"KOI8-U", 21866},
  };
  for (const Alias &alias : aliases)
    if (up == alias.name) return alias.codepage;
  // Digits after a prefix are taken as they stand.
  auto number = [&](std::string_view prefix, std::uint32_t offset) -> std::uint32_t {
    // At least one and at most five digits may follow, so value stays below 100000 and cannot
    // overflow.
    if (!up.starts_with(prefix) || up.size() == prefix.size() || up.size() > prefix.size() + 5) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = prefix.size(); i < up.size(); ++i) {
      if (up[i] < '0' || up[i] > '9') return 0;
      value = value * 10 + static_cast<std::uint32_t>(up[i] - '0');
    }
    // "ISO-8859-15" gives 28590 + 15 = 28605. Whether such a code page exists is not checked.
    return offset + value;
  };
  if (std::uint32_t cp = number("CP", 0)) return cp;
  if (std::uint32_t cp = number("WINDOWS-", 0)) return cp;
  if (std::uint32_t cp = number("ISO-8859-", 28590)) return cp;
  return 0;
}
