// The notes kept beside a file, FILE.quenfit: the comments by address and the
// patch journal, with the file's size and hash at the time they were written.
// A small versioned JSON document; the help document describes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/Messages.h"

// 3: names of addresses (labels); 2: texts as Unicode JSON strings; 1: each
// byte a character. All are read; notes without labels are written as 2, so
// that a program that reads 2 still reads them.
inline constexpr int kNotesVersion = 3;
inline constexpr int kNotesVersionWithoutLabels = 2;
inline constexpr const char* kNotesFormat = "quenfit-notes";
inline constexpr const char* kNotesSuffix = ".quenfit";
// The largest notes file read, and so the largest written.
inline constexpr std::size_t kMaxNotesBytes = std::size_t{64} << 20;

// One write into the file: an Assemble, an Undo Assemble or a revert from the
// journal. Bytes as byte-code texts (8 hex digits, file order).
struct TPatchEntry {
  std::string Time;  // UTC, "2026-12-22T05:40:12Z"
  std::uint64_t Address = 0;
  std::string Before;
  std::string After;
  std::string Kind;        // "assemble", "undo", "revert"
  std::string Line;        // the line typed; for an undo or a revert the text the row shows after it
  std::string Extra = {};  // members this version does not know, as a JSON object ("" for none)
  bool operator==(const TPatchEntry&) const = default;
};

// A further comment of an address that already has one, kept as it was read.
struct TKeptComment {
  std::uint64_t Address = 0;
  std::string Text;
  std::string Extra;
  bool operator==(const TKeptComment&) const = default;
};

// Texts are the program's 8-bit text (the locale's bytes).
struct TNotes {
  std::uint64_t FileSize = 0;
  std::string FileHash;  // SHA-256 of the file's bytes, lowercase hex
  std::map<std::uint64_t, std::string> Comments;
  std::vector<TPatchEntry> Patches;
  std::map<std::uint64_t, std::string> Labels;  // the names the user gave addresses
  // What other writers put there and this version does not use, written back.
  std::map<std::uint64_t, std::string> CommentExtra;  // by address, as for TPatchEntry::Extra
  std::vector<TKeptComment> Duplicates;
  std::string Extra;      // of the document
  std::string FileExtra;  // of its "file" part
  bool operator==(const TNotes&) const = default;
};

// The comment a row of size bytes at address holds: the first in address
// order (an address inside the row belongs to it). end() for none.
std::map<std::uint64_t, std::string>::const_iterator RowComment(const TNotes& notes, std::uint64_t address,
                                                                std::uint64_t size);

// A comment as it is kept: a TAB becomes a space. The reason it cannot be
// kept (nullptr when it can): text of another encoding, a line break or
// another control character.
const char* CommentRefusal(std::string& text);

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

// Compact JSON, UTF-8.
std::string NotesToJson(const TNotes& notes);
TNotesRead NotesFromJson(const std::string& json, TNotes& notes);

// notes is left empty unless the result is Ok.
TNotesRead ReadNotesFile(const std::string& path, TNotes& notes, std::string& detail);
// Replaces the notes file whole or not at all; error: the reason. Notes
// larger than the reader takes are refused.
bool WriteNotesFile(const std::string& path, const TNotes& notes, std::string& error);

// The messages of a notes file that cannot be used.
std::string NotesReadMessage(TNotesRead result, const std::string& path, const std::string& detail);
std::string NotesWriteMessage(const std::string& path, const std::string& error);
inline constexpr const char* kMemoNotesStale = "The file changed since its notes were written.";

// The notes file as a small database that several programs write at once.
// Each change is applied, under the notes' lock, to the notes as they are
// on disk then (read again when another writer changed them), and the
// result replaces the file. A change that could not be saved stays pending
// and goes with the next save.
class TNotesStore {
 public:
  // Reads the notes at path. Missing and Ok make the store writable; any
  // other result leaves that file alone for as long as it is open.
  TNotesRead Open(const std::string& path, std::string& detail);
  void Close();

  const std::string& Path() const { return path_; }
  bool Writable() const { return writable_; }
  const TNotes& Data() const { return notes_; }
  const std::map<std::uint64_t, std::string>& Comments() const { return notes_.Comments; }
  const std::vector<TPatchEntry>& Patches() const { return notes_.Patches; }
  const std::map<std::uint64_t, std::string>& Labels() const { return notes_.Labels; }

  // The file's size and hash that the next save writes.
  void SetFileFacts(std::uint64_t size, const std::string& hash);
  // Sets the comment of the row of size bytes at address: the comment it
  // holds changes (at its own address), or one is added at address; an empty
  // text removes it. False when it could not be saved, with a message unless
  // the store is not writable (the change is then only held in memory).
  bool SetComment(std::uint64_t address, std::uint64_t size, const std::string& text, std::string& message);
  bool AddComment(std::uint64_t address, const std::string& text, std::string& message) {
    return SetComment(address, 1, text, message);
  }
  bool RemoveComment(std::uint64_t address, std::string& message) { return SetComment(address, 1, "", message); }
  bool AppendJournal(const TPatchEntry& entry, std::string& message);
  // Names address (an empty name removes its name); saved as SetComment is.
  bool SetLabel(std::uint64_t address, const std::string& name, std::string& message);
  // Saves the changes still pending after a failed save (none: true).
  bool Flush(std::string& message) { return pending_.empty() || Save(message); }
  bool Pending() const { return !pending_.empty(); }
  // Reads the notes again when another writer changed the file; true when
  // that changed what the store holds.
  bool Refresh();

  // What changed by other writers' hands since the last call: the addresses
  // whose comment changed, and whether the journal grew.
  struct TChanges {
    std::vector<std::uint64_t> Comments;
    bool Journal = false;
    bool Labels = false;
    std::size_t JournalFrom = 0;  // the first journal entry that is new or other
  };
  TChanges TakeChanges();

  // How long a save waits for another writer's lock.
  std::chrono::milliseconds LockTimeout{10000};

  // The file's identity and state when last read or written.
  struct TStamp {
    bool Exists = false;
    std::uint64_t Dev = 0, Ino = 0, Size = 0;
    std::int64_t MtimeNs = 0, CtimeNs = 0;
    bool operator==(const TStamp&) const = default;
  };

 private:
  struct TChange {
    std::uint64_t Address = 0, Size = 0;
    std::string Text;
    bool IsJournal = false;
    bool IsLabel = false;
    TPatchEntry Entry;
  };
  bool Change(TChange change, std::string& message);
  bool Save(std::string& message);
  // Takes fresh as what is on disk: the changes against the old, then the
  // pending changes on top.
  void Rebase(TNotes fresh);
  static void Apply(TNotes& notes, const TChange& change);

  std::string path_;
  bool writable_ = false;
  TNotes disk_;   // as last read or written
  TNotes notes_;  // disk_ with the pending changes
  TStamp stamp_;
  std::vector<TChange> pending_;
  std::uint64_t fileSize_ = 0;
  std::string fileHash_;
  TChanges changes_;
};
