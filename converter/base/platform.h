// The little the converter needs from the operating system: byte files with
// 64-bit sizes, the console's kind, and where the executable lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct RawFile {
#ifdef _WIN32
  void *handle = nullptr;
#else
  int fd = -1;
#endif
};

bool isopen(const RawFile &file);
// Opening never waits: a FIFO without a writer (or, to write, without a
// reader) opens at once or not at all.  A directory does not open to read.
bool openread(RawFile &file, const std::string &name);
bool openwrite(RawFile &file, const std::string &name);  // creates or empties
// A file that belongs to one process at a time: opened (created) to read and
// write, locked without waiting, then emptied.  busy says that another
// process holds it; then nothing of the file was changed.  Where the file
// system has no locks, the file is still opened.  A file that is no regular
// file is refused.
bool openowned(RawFile &file, const std::string &name, bool &busy);
bool openinput(RawFile &file);  // standard input, which closefile leaves open for others
// The whole of a regular file; false when it cannot be opened or is none (a
// FIFO, a device, a directory), so nothing is ever waited for.
bool readregular(const std::string &name, std::vector<std::uint8_t> &bytes);
bool closefile(RawFile &file);                          // false when a write was lost
// What closefile would say of the writes so far, with the file left open (a
// network file system reports lost writes only at a close).
bool writeskept(RawFile &file);
// Bytes read, 0 at the end, -1 on a failure.  Short reads are retried.
std::int64_t readfull(RawFile &file, void *buffer, std::size_t count);
bool writefull(RawFile &file, const void *buffer, std::size_t count);
// Writes count bytes at offset (where the file position is afterwards is not
// said); gives how many of them were written before a failure.
std::size_t writeat(RawFile &file, std::int64_t offset, const void *buffer, std::size_t count);
bool seekto(RawFile &file, std::int64_t offset);
// Reads exactly count bytes at offset, without moving the file position.
bool readat(RawFile &file, std::int64_t offset, void *buffer, std::size_t count);
// Up to count bytes at offset, fewer only at the file's end; -1 on a failure.
// Neither uses nor moves the file position, so threads may share the file.
std::int64_t readupto(RawFile &file, std::int64_t offset, void *buffer, std::size_t count);
std::int64_t filesize(RawFile &file);  // -1 when unknown: not a regular file

// The command line as the driver takes it, as bytes.  On Windows these are the
// UTF-8 form of the wide command line; the file operations turn them back.
std::vector<std::string> commandarguments(int argc, char **argv);

// A name of the converter's as a path for the standard library; on Windows a
// path made from a plain string would read it in the ANSI code page.
std::filesystem::path pathof(const std::string &name);

// Before anything else: descriptors 0 to 2 lead somewhere (/dev/null), so no
// file the run opens becomes its console; a console that went away (a closed
// pipe or terminal) and the file-size limit make writes fail instead of
// ending the process.
void processguard();
// The system's text for the last failure of a file operation here.
std::string lastreason();

bool stdoutisterminal();
// The directory of the running executable, ending in a separator.
std::string programdirectory();
// The running executable's own name, empty when the system does not say.
std::string programpath();
// Both names exist and are the same file (another spelling or a link included).
bool issamefile(const std::string &a, const std::string &b);

