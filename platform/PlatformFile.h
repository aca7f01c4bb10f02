// File access and memory mapping: our own thin layer over the operating system,
// so the image reader, the backups and the upload stay portable.
#pragma once

#include <atomic>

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
// The bytes the open file takes on disk: less than its size when it is sparse.
bool GetAllocatedSize(FileHandle h, std::uint64_t& bytes);

// Sets the file position from the start of the file; false on a platform error
// (a negative position, for example). A position past the end is allowed.
bool SetFilePosition(FileHandle h, std::int64_t position);
// The current position; -1 on error (a pipe, a bad handle).
std::int64_t FilePosition(FileHandle h);
// Reads up to count bytes at the current position; the number read, or -1 on error.
std::int64_t ReadFile(FileHandle h, void* buffer, std::size_t count);

// A view of the whole file. Writes through a writable view reach the file.
struct Mapping {
  std::uint8_t* view = nullptr;
  std::size_t size = 0;
  bool writable = false;
  int guard = -1;  // the view's entry among the guarded views
};
// Maps the whole file shared; fails for a file of 0 bytes.
bool MapWholeFile(FileHandle h, bool writable, Mapping& out);
void Unmap(Mapping& m);
// Whether an access to the view met a page that the file no longer backs (the
// file was cut shorter by another program, or a page of a sparse file found no
// room on a full disk). Such an access does not end the program: that page
// reads as zeros from then on and takes writes that reach no file, so the view
// has stopped showing the file.
bool ViewLost(const Mapping& m);
// Writes count bytes of a view starting at address back to the file, synchronously.
bool FlushView(const void* address, std::size_t count);

// Copies a file byte for byte (holes stay holes) into a new file renamed over
// the target when complete; on failure the target is left as it was. With
// failIfExists an existing target is kept and the call fails. A target that is
// the source itself under another name fails too.
// progress, when given, counts the bytes copied so far (for another thread to read).
bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists,
                std::atomic<std::uint64_t>* progress = nullptr);
// The same from a file already open: the copy holds that file, whatever its
// path names by now. The file position is not used.
bool CopyOpenFileTo(FileHandle from, const std::string& to, bool failIfExists,
                    std::atomic<std::uint64_t>* progress = nullptr);
bool FileExists(const std::string& path);

// Whether two paths, or an open file and a path, name the same file (same
// device and inode, whatever links, hard links or spellings lead there). False
// when either cannot be reached.
bool SameFile(const std::string& a, const std::string& b);
bool SameFile(FileHandle h, const std::string& path);

// The error code of the last failed call on this thread (errno on POSIX).
int LastError();
// A readable text for a system error code.
std::string ErrorText(int code);

}  // namespace plat
