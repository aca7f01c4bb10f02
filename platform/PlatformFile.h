// File access and memory mapping: our own thin layer over the operating system,
// so the image reader, the backups and the upload stay portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using FileHandle = std::intptr_t;
inline constexpr FileHandle INVALID_FILE_HANDLE = -1;

// Opens an existing file for reading and writing; others may read and write it too.
FileHandle OpenExistingReadWrite(const std::string& path);
// Opens an existing file for reading only (the CLI's read-only commands).
FileHandle OpenExistingReadOnly(const std::string& path);
void CloseFile(FileHandle h);
// A handle of its own, for reading only and at position 0, to the file that h
// has open (the same file even when it was renamed or removed since).
FileHandle ReopenReadOnly(FileHandle h);

// Size of the open file; false when it cannot be obtained.
bool GetFileSize(FileHandle h, std::uint64_t& size);

// Sets the file position from the start of the file; false on a platform error
// (a negative position, for example). A position past the end is allowed.
bool SetFilePosition(FileHandle h, std::int64_t position);
// Reads up to count bytes at the current position; the number read, or -1 on error.
std::int64_t ReadFile(FileHandle h, void* buffer, std::size_t count);

// A view of the whole file. Writes through a writable view reach the file.
struct Mapping {
  std::uint8_t* view = nullptr;
  std::size_t size = 0;
  bool writable = false;
};
// Maps the whole file shared; fails for a file of 0 bytes.
bool MapWholeFile(FileHandle h, bool writable, Mapping& out);
void Unmap(Mapping& m);
// Writes count bytes of a view starting at address back to the file, synchronously.
bool FlushView(const void* address, std::size_t count);

// Copies a file byte for byte (holes stay holes) into a new file renamed over
// the target when complete; on failure the target is left as it was. With
// failIfExists an existing target is kept and the call fails. A target that is
// the source itself under another name fails too.
bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists);
bool FileExists(const std::string& path);

// The error code of the last failed call on this thread (errno on POSIX).
int LastError();
// A readable text for a system error code.
std::string ErrorText(int code);

}  // namespace plat
