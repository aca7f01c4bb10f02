// The notes kept beside a file, FILE.quenfit: the comments by address and the
// patch journal, with the file's size and hash at the time they were written.
// A small versioned JSON document; the help document describes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr int kNotesVersion = 1;
inline constexpr const char* kNotesFormat = "quenfit-notes";
inline constexpr const char* kNotesSuffix = ".quenfit";

// One write into the file: an Assemble, an Undo Assemble or a revert from the
// journal. Bytes as byte-code texts (8 hex digits, file order).
struct TPatchEntry {
  std::string Time;  // UTC, "2026-12-22T05:40:12Z"
  std::uint64_t Address = 0;
  std::string Before;
  std::string After;
  std::string Kind;  // "assemble", "undo", "revert"
  std::string Line;  // the line typed; for an undo or a revert the text the row shows after it
  bool operator==(const TPatchEntry&) const = default;
};

struct TNotes {
  std::uint64_t FileSize = 0;
  std::string FileHash;  // SHA-256 of the file's bytes, lowercase hex
  std::map<std::uint64_t, std::string> Comments;
  std::vector<TPatchEntry> Patches;
  bool operator==(const TNotes&) const = default;
};

enum class TNotesRead {
  Missing,  // no notes file: nothing to load
  Ok,
  Unreadable,  // the file system refused it (detail: the system's reason)
  Corrupt,     // not a notes document, or one with a malformed part
  FutureVersion,
};

std::string NotesPathFor(const std::string& filePath);
std::string HashOfBytes(const std::uint8_t* bytes, std::size_t size);
// The current time as TPatchEntry::Time writes it.
std::string PatchTimeNow();

std::string NotesToJson(const TNotes& notes);
TNotesRead NotesFromJson(const std::string& json, TNotes& notes);

// notes is left empty unless the result is Ok.
TNotesRead ReadNotesFile(const std::string& path, TNotes& notes, std::string& detail);
// Replaces the notes file whole or not at all; error: the system's reason.
bool WriteNotesFile(const std::string& path, const TNotes& notes, std::string& error);

// The messages of a notes file that cannot be used.
std::string NotesReadMessage(TNotesRead result, const std::string& path, const std::string& detail);
std::string NotesWriteMessage(const std::string& path, const std::string& error);
inline constexpr const char* kMemoNotesStale = "The file changed since its notes were written.";
