// Replacing a file, the one way both programs write their files.
//
// The new content is complete in a scratch file before the file changes, and
// the file then changes in one step, so a failure leaves the old content and
// a kill at any moment leaves the old content or the new, never a mix and
// never a stray scratch file.  The file stays what the user made of it: a
// symbolic link stays a link and the file it leads to is replaced; a file
// with other hard links, or in a folder that may not be written, keeps its
// identity and gets the new bytes in place; owner, group and mode stay where
// the process may set them.  A file that nobody may write is read-only on
// purpose and is refused, also for root.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

// Checks that path can be written without changing it; a file that does not
// exist is created empty.  Returns an empty string, else the reason.
std::string preparefile(const std::filesystem::path &path);

// Replaces the content of path by bytes, creating the file when it does not
// exist.  Returns an empty string on success, else the reason; after a
// failure the file is as it was.
std::string writefileatomic(const std::filesystem::path &path, std::span<const std::uint8_t> bytes);

// The same as one step under the file's lock, for files that several
// processes add to: update gets what the file holds once the lock is taken
// (nothing for a file that does not exist) and returns the new content, or
// nothing to leave the file alone.  A file that exists but cannot be read is
// never written.  Readers of the file (readfile) wait while update runs, so
// update must not read the file itself.
using FileUpdate = std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t> now)>;
std::string updatefileatomic(const std::filesystem::path &path, const FileUpdate &update);

// The thread that sends a scratch file's bytes on to the disk: the range up
// to asked, from where the last send ended.
struct ScratchFlusher {
  std::mutex lock;
  std::condition_variable wake;
  std::int64_t asked = 0, sent = 0;
  bool closing = false;
  std::thread thread;
};

// A file written piece by piece: the pieces go to a scratch file beside the
// real one, which takes the real one's place only at scratchcommit, so a run
// that stops or is killed before leaves the old file.  A file that is not a
// regular file (a device, a pipe) is written directly, and so is a file in a
// folder that may not be written: there is no room for a scratch file beside
// it, and the content may be too large to stage elsewhere.
struct ScratchFile {
#ifdef _WIN32
  void *handle = nullptr;
  std::wstring name;
#else
  int fd = -1;
  std::string name;  // empty while the scratch file has no name
  std::int64_t written = 0, flushed = 0;  // bytes written, and those sent on to the disk
#endif
  // With flushbeside, the bytes are sent on to the disk by a thread of the
  // file's own where the system is told to send them, so that the writes do
  // not wait for it (a writer with a processor to spare asks for it before
  // its first write).
  bool flushbeside = false;
  std::unique_ptr<ScratchFlusher> flusher;
  int slot = -1;  // where its name is kept for removal at a stop or an interrupt
  std::filesystem::path target;  // the real file, links followed
  enum class Mode { replace, inplace, direct } mode = Mode::replace;
  ScratchFile() = default;
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;
  ~ScratchFile();  // discards what was not committed
};

bool scratchopen(ScratchFile &file, const std::filesystem::path &path, std::string &error);
bool scratchwrite(ScratchFile &file, const void *bytes, std::size_t count);
bool scratchcommit(ScratchFile &file, std::string &error);
void scratchdiscard(ScratchFile &file);

// Tests turn this off to see the named scratch files that systems without
// unnamed temporary files get.
extern bool unnamedscratch;
