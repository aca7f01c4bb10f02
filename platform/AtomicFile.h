// A file written in full or not at all. The content goes to a new temporary
// file in the target's folder, created exclusively and never through a link;
// only once it is complete and on disk is it renamed over the target. Until
// then, and after any failure, the target is exactly what it was. A device or
// a pipe in the target's place (a terminal, /dev/null) is written directly.
#pragma once

#include <cstddef>
#include <string>

#include "platform/PlatformFile.h"

namespace plat {

class TAtomicFile {
 public:
  TAtomicFile() = default;
  ~TAtomicFile();  // an uncommitted temporary file is removed
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Creates the temporary file for target. A new file gets mode (less the
  // umask); a regular file it will replace lends its own permissions. With
  // filesOnly a device or pipe in the target's place is refused (EINVAL), and
  // a link there is replaced, not followed to one.
  bool Create(const std::string& target, unsigned mode = 0666, bool filesOnly = false);
  // Appends count bytes; false on any failure (a full disk, a size limit).
  bool Write(const void* data, std::size_t count);
  // The temporary file, for callers that write it their own way.
  FileHandle Handle() const { return fd_; }
  // Flushes the temporary file to disk and puts it in the target's place.
  // With keepExisting an existing target wins: it is kept, and the call fails
  // with EEXIST. On failure the temporary file is removed.
  bool Commit(bool keepExisting = false);
  // Removes the temporary file; the target stays as it was.
  void Discard();

  const std::string& TempPath() const { return temp_; }

 private:
  FileHandle fd_ = INVALID_FILE_HANDLE;
  std::string target_;
  std::string temp_;
  bool failed_ = false;
};

// A path in target's folder: prefix, target's name and suffix, the name cut
// short where the whole would pass the file system's longest name.
std::string SiblingPath(const std::string& target, const std::string& prefix, const std::string& suffix);

// The whole content of target, replaced at once (filesOnly: as for Create).
bool ReplaceFileContents(const std::string& target, const void* data, std::size_t count, bool filesOnly = false);

}  // namespace plat
