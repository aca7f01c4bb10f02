/*
 * Keeps the comments and the patch journal of an open file in a JSON file beside it. Opening reads
 * the notes and remembers a stamp of the file on disk; an edit is applied in memory, queued, and
 * saved at once under a lock. When the stamp no longer matches, the file is read again and the
 * queued edits are replayed on top, so programs sharing the notes keep each other's work.
 * Differences found that way collect until the caller takes them. The facts of the open file are
 * set after opening and before the first save, since opening clears them.
 */
#include "workspace/Notes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "disassembler/TextConv.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/TextCodec.h"

namespace {

using TStamp = TNotesStore::TStamp;

QString Unicode(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// The program's text of a JSON string; false for one without an 8-bit form.
bool LocaleText(const QString& s, std::string& out) {
  return plat::Utf16ToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())), out);
}

// Version 1 held each byte of a text as one character. Bytes that are no
// text of the locale were Latin-1 text to begin with, and a character past
// Latin-1 came from another tool that wrote Unicode.
bool OldText(const QString& s, std::string& out) {
  // In a UTF-8 locale the characters C3 A9 become two bytes that form one valid letter and are
  // kept. A lone E9 is no valid text there, so it falls through and is converted as the Unicode
  // character it is.
  bool bytes = true;
  for (QChar c : s) bytes = bytes && c.unicode() <= 0xFF;
  if (bytes) {
    out = s.toLatin1().toStdString();
    if (plat::IsLocaleText(out)) return true;
  }
  return LocaleText(s, out);
}

// An ASCII field: address, byte code, hash.
std::string Ascii(const QJsonValue& v) { return v.toString().toStdString(); }

std::string AddressText(std::uint64_t a) { return conv::IntToHex(a, 8); }

// An address text: 1 to 9 hex digits (addresses may need 33 bits).
bool ParseAddress(const QJsonValue& v, std::uint64_t& out) {
  if (!v.isString()) return false;
  const std::string t = Ascii(v);
  // The length limit also keeps the sum below from overflowing: nine digits are at most 36 bits.
  // Leading zeros are optional, so "401000" and "00401000" give the same address.
  if (t.empty() || t.size() > 9 || !conv::IsHexDigits(t)) return false;
  out = 0;
  for (char c : t) out = out * 16 + static_cast<unsigned>(conv::HexValue(c));
  return true;
}

// Exactly 8 hex digits, that is four bytes, in either case.
bool IsByteCode(const QJsonValue& v) { return v.isString() && v.toString().size() == 8 && conv::IsHexDigits(Ascii(v)); }

// The members of o that are not in known, as a compact JSON object ("" for none).
std::string ExtraOf(const QJsonObject& o, std::initializer_list<const char*> known) {
  // The count is a valid shortcut only while every known member is present. Callers check those
  // members themselves, or reject the whole file when one is missing.
  if (o.size() <= static_cast<qsizetype>(known.size())) return {};
  QJsonObject extra = o;
  for (const char* k : known) extra.remove(QLatin1String(k));
  if (extra.isEmpty()) return {};
  return QJsonDocument(extra).toJson(QJsonDocument::Compact).toStdString();
}

void PutString(std::string& out, std::string_view text) {
  out += '"';
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Declared outside the branch because text may become a view of it and is read until the end of
  // the function.
  std::string utf8;
  if (!ascii) {
    utf8 = Unicode(plat::AnsiToUtf16(text)).toUtf8().toStdString();
    text = utf8;
  }
  static const char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// The name goes out unescaped, so it must be a plain literal without quotes or backslashes.
void PutMember(std::string& out, const char* name, std::string_view text) {
  out += '"';
  out += name;
  out += "\":";
  PutString(out, text);
}

// The members of a kept object after the known ones.
void PutExtra(std::string& out, const std::string& extra) {
  // Strips the outer braces and leads with a comma, so {"a":1} adds ,"a":1 to the object being
  // written. At least one member must already be there. Two characters or fewer hold no member.
  if (extra.size() > 2) out.append(",").append(extra, 1, extra.size() - 2);
}

void PutComment(std::string& out, std::uint64_t address, const std::string& text, const std::string& extra) {
  out += '{';
  PutMember(out, "address", AddressText(address));
  out += ',';
  PutMember(out, "text", text);
  PutExtra(out, extra);
  out += '}';
}

std::int64_t Ns(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// Device and inode reveal a file swapped in under the same name, even with equal size and times.
// The change time reveals an edit whose modification time was set back.
TStamp StampOf(const struct stat& st) {
  return {true,
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          Ns(st.st_mtim),
          Ns(st.st_ctim)};
}

// False with errno when the path could not be examined; a missing file is a stamp.
bool StampAt(const std::string& path, TStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    stamp = StampOf(st);
    return true;
  }
  stamp = TStamp{};
  // ENOTDIR means a part of the path is not a folder, so nothing can exist there either.
  return errno == ENOENT || errno == ENOTDIR;
}

// Also serves as a marker: Save compares the detail with this text to tell a pipe, device or
// folder from a file that failed to read.
constexpr const char* kNotAFile = "not a regular file";

// Notes and stamp are reset first, so a failed read leaves both empty. The stamp is filled as soon
// as the bytes are read, even if they then prove to be damaged.
TNotesRead ReadAt(const std::string& path, TNotes& notes, std::string& detail, TStamp& stamp) {
  notes = TNotes{};
  stamp = TStamp{};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return TNotesRead::Missing;
    detail = plat::ErrorText(errno);
    return TNotesRead::Unreadable;
  }
  // A pipe would hold the Open up until something writes to it, a device
  // would never end: only a file's bytes are notes.
  if (!S_ISREG(st.st_mode)) {
    detail = kNotAFile;
    return TNotesRead::Unreadable;
  }
  int fd;
  do {
    // Something else may take the path between the stat and this open. O_NONBLOCK keeps a pipe
    // from blocking here, and the fstat below checks what was really opened.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    detail = plat::ErrorText(errno);
    return TNotesRead::Unreadable;
  }
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) detail = kNotAFile;
  // Notes stay small; a file far larger than any is not one.
  const bool tooLarge = ok && static_cast<std::uint64_t>(st.st_size) > kMaxNotesBytes;
  if (ok && !tooLarge) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
      // Room is also needed to see the end: a read into a full buffer would return 0 and look like
      // it. A 100-byte file is read, the buffer grows to 4196, the next read returns 0, and the
      // size is cut back to 100.
      if (done == bytes.size()) bytes.resize(done + 4096);  // grown since the fstat
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        detail = plat::ErrorText(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      // A file still growing is given up here; the size check after the loop then reports it as
      // Corrupt.
      if (done > kMaxNotesBytes) break;
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (!ok) return TNotesRead::Unreadable;
  if (tooLarge || bytes.size() > kMaxNotesBytes) return TNotesRead::Corrupt;
  // These facts were taken before the bytes were read. If the file changes during the read, the
  // stamp is the older one, and the next comparison reads it again.
  stamp = StampOf(st);
  return NotesFromJson(bytes, notes);
}

}  // namespace

std::map<std::uint64_t, std::string>::const_iterator RowComment(const TNotes& notes, std::uint64_t address,
                                                                std::uint64_t size) {
  // Finds the first comment inside the row, not just at its start. With address 0x1000 and size 4,
  // one at 0x1002 matches (2 < 4) and one at 0x1004 does not. Subtracting avoids the overflow that
  // address + size could have.
  auto it = notes.Comments.lower_bound(address);
  return it != notes.Comments.end() && it->first - address < size ? it : notes.Comments.end();
}

// Returns null for an accepted text, otherwise the reason. Tabs turn into spaces only on
// acceptance, so a refused text comes back unchanged.
const char* CommentRefusal(std::string& text) {
  if (!plat::IsLocaleText(text)) return plat::kMsgNotLocaleText;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Past the end these are 0, so a sequence cut short at the end of the text matches none of the
    // multi-byte tests.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    // C0 and DEL; C1 (NEL and CSI among them) and the line and paragraph
    // separators in UTF-8.
    if ((c < 0x20 && c != '\t') || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F) ||
        (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)))
      return kMsgCommentControl;
  }
  for (char& c : text)
    if (c == '\t') c = ' ';
  return nullptr;
}

std::string NotesPathFor(const std::string& filePath) { return filePath + kNotesSuffix; }

std::string HashOfBytes(const std::uint8_t* bytes, std::size_t size) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
  return h.result().toHex().toStdString();
}

std::string PatchTimeNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

// Known members come first in each object and the kept unknown ones after them, so members this
// program does not understand survive a read and a write.
std::string NotesToJson(const TNotes& notes) {
  std::string out;
  std::size_t guess = 256;
  // Only an estimate to spare reallocations; a wrong guess does no harm to the result.
  for (const auto& [address, text] : notes.Comments) guess += text.size() + 36;
  out.reserve(guess + notes.Patches.size() * 160);
  out += "{\"format\":\"";
  out += kNotesFormat;
  // Writes the current version whatever version was read, which is right because the texts in
  // memory were already converted on reading.
  out +=
      "\",\"version\":" + std::to_string(kNotesVersion) + ",\"file\":{\"size\":" + std::to_string(notes.FileSize) + ",";
  PutMember(out, "sha256", notes.FileHash);
  PutExtra(out, notes.FileExtra);
  out += "},\"comments\":[";
  bool first = true;
  for (const auto& [address, text] : notes.Comments) {
    if (!first) out += ',';
    first = false;
    const auto extra = notes.CommentExtra.find(address);
    PutComment(out, address, text, extra == notes.CommentExtra.end() ? std::string() : extra->second);
  }
  // After the first of their address, so that they read back as they were.
  for (const TKeptComment& c : notes.Duplicates) {
    // The flag carries over from the loop above, as both loops fill the same array.
    if (!first) out += ',';
    first = false;
    PutComment(out, c.Address, c.Text, c.Extra);
  }
  out += "],\"patches\":[";
  first = true;
  for (const auto& p : notes.Patches) {
    out += first ? "{" : ",{";
    first = false;
    PutMember(out, "time", p.Time);
    out += ',';
    PutMember(out, "address", AddressText(p.Address));
    out += ',';
    PutMember(out, "before", p.Before);
    out += ',';
    PutMember(out, "after", p.After);
    out += ',';
    PutMember(out, "kind", p.Kind);
    out += ',';
    PutMember(out, "line", p.Line);
    PutExtra(out, p.Extra);
    out += '}';
  }
  out += ']';
  PutExtra(out, notes.Extra);
  out += "}\n";
  return out;
}

// All or nothing: the notes are built in a local object and handed over only at the end, so any
// result but Ok leaves the caller with empty notes.
TNotesRead NotesFromJson(const std::string& json, TNotes& notes) {
  notes = TNotes{};
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return TNotesRead::Corrupt;
  const QJsonObject root = doc.object();
  if (root["format"].toString() != kNotesFormat || !root["version"].isDouble()) return TNotesRead::Corrupt;
  // Checked before the rest: a later version may have changed any of it.
  const int version = root["version"].toInt();
  if (version > kNotesVersion) return TNotesRead::FutureVersion;
  if (version < 1) return TNotesRead::Corrupt;
  auto text = [version](const QJsonValue& v, std::string& out) {
    return v.isString() && (version == 1 ? OldText(v.toString(), out) : LocaleText(v.toString(), out));
  };

  TNotes n;
  const QJsonObject file = root["file"].toObject();
  if (!file["size"].isDouble() || file["size"].toDouble() < 0 || !file["sha256"].isString()) return TNotesRead::Corrupt;
  n.FileSize = static_cast<std::uint64_t>(file["size"].toInteger());
  n.FileHash = Ascii(file["sha256"]);
  n.FileExtra = ExtraOf(file, {"size", "sha256"});
  n.Extra = ExtraOf(root, {"format", "version", "file", "comments", "patches"});
  if (!root["comments"].isArray() || !root["patches"].isArray()) return TNotesRead::Corrupt;
  for (const QJsonValue& v : root["comments"].toArray()) {
    const QJsonObject c = v.toObject();
    TKeptComment k;
    if (!ParseAddress(c["address"], k.Address) || !text(c["text"], k.Text)) return TNotesRead::Corrupt;
    k.Extra = ExtraOf(c, {"address", "text"});
    // The first comment of an address is the one in use. Later ones are set aside in file order,
    // so that saving does not lose them.
    if (n.Comments.count(k.Address)) {
      n.Duplicates.push_back(std::move(k));
      continue;
    }
    if (!k.Extra.empty()) n.CommentExtra[k.Address] = std::move(k.Extra);
    n.Comments.emplace(k.Address, std::move(k.Text));
  }
  for (const QJsonValue& v : root["patches"].toArray()) {
    const QJsonObject o = v.toObject();
    TPatchEntry p;
    if (!ParseAddress(o["address"], p.Address) || !IsByteCode(o["before"]) || !IsByteCode(o["after"]) ||
        !text(o["time"], p.Time) || !text(o["kind"], p.Kind) || !text(o["line"], p.Line))
      return TNotesRead::Corrupt;
    // Upper case throughout, so that a difference in letter case alone does not count as a changed
    // journal.
    p.Before = conv::UpperAscii(Ascii(o["before"]));
    p.After = conv::UpperAscii(Ascii(o["after"]));
    p.Extra = ExtraOf(o, {"time", "address", "before", "after", "kind", "line"});
    n.Patches.push_back(std::move(p));
  }
  notes = std::move(n);
  return TNotesRead::Ok;
}

TNotesRead ReadNotesFile(const std::string& path, TNotes& notes, std::string& detail) {
  TStamp stamp;
  return ReadAt(path, notes, detail, stamp);
}

bool WriteNotesFile(const std::string& path, const TNotes& notes, std::string& error) {
  // Swapped whole, so a crash or a full disk leaves the old notes or the new.
  const std::string json = NotesToJson(notes);
  // Checked before writing, because ReadAt reports a larger file as Corrupt and the notes could
  // not be opened again.
  if (json.size() > kMaxNotesBytes) {
    error = "they would be larger than " + std::to_string(kMaxNotesBytes >> 20) + " MiB, the most a notes file holds";
    return false;
  }
  // A file of its own: a pipe or a device there, even behind a link, is not written.
  if (plat::ReplaceFileContents(path, json.data(), json.size(), /*filesOnly=*/true)) return true;
  error = plat::ErrorText(plat::LastError());
  return false;
}

// For failed reads only: whatever is neither Unreadable nor FutureVersion is worded as damage. The
// detail is used for Unreadable alone.
std::string NotesReadMessage(TNotesRead result, const std::string& path, const std::string& detail) {
  std::string why;
  switch (result) {
    case TNotesRead::Unreadable:
      why = "could not be read (" + detail + ")";
      break;
    case TNotesRead::FutureVersion:
      why = "was written by a newer version of the program";
      break;
    default:
      why = "is damaged or not a notes file";
      break;
  }
  return "The notes file " + path + " " + why + ". It is left as it is, and comments are not saved for this file.";
}

std::string NotesWriteMessage(const std::string& path, const std::string& error) {
  return "The notes file " + path + " could not be written (" + error +
         "). The previous notes file is kept; new comments and patches stay unsaved.";
}

TNotesRead TNotesStore::Open(const std::string& path, std::string& detail) {
  Close();
  path_ = path;
  const TNotesRead result = ReadAt(path_, notes_, detail, stamp_);
  // Missing notes are writable, and the first save creates them. After any other failure the file
  // on disk is not touched and edits live in memory only.
  writable_ = result == TNotesRead::Ok || result == TNotesRead::Missing;
  return result;
}

// Edits still waiting for a successful save are dropped here too.
void TNotesStore::Close() {
  path_.clear();
  writable_ = false;
  notes_ = TNotes{};
  stamp_ = TStamp{};
  pending_.clear();
  fileSize_ = 0;
  fileHash_.clear();
  changes_ = TChanges{};
}

// Kept apart from the notes until Save copies them in, so notes_ goes on describing the file as it
// was read.
void TNotesStore::SetFileFacts(std::uint64_t size, const std::string& hash) {
  fileSize_ = size;
  fileHash_ = hash;
}

bool TNotesStore::SetComment(std::uint64_t address, std::uint64_t size, const std::string& text, std::string& message) {
  message.clear();
  const auto it = RowComment(notes_, address, size);
  // Nothing to do when removing a comment that is not there or setting the text already held, so
  // the file is not rewritten. The result then only tells whether the notes can be saved.
  if (text.empty() ? it == notes_.Comments.end() : it != notes_.Comments.end() && it->second == text) return writable_;
  TChange c;
  c.Address = address;
  c.Size = size;
  c.Text = text;
  return Change(std::move(c), message);
}

bool TNotesStore::AppendJournal(const TPatchEntry& entry, std::string& message) {
  message.clear();
  TChange c;
  c.IsJournal = true;
  c.Entry = entry;
  return Change(std::move(c), message);
}

// Memory is changed first, so the edit is shown even if saving fails. It then stays queued, and
// the next Save tries it again. For notes that are not writable the result is false with the
// message left empty.
bool TNotesStore::Change(TChange change, std::string& message) {
  Apply(notes_, change);
  // Notes that could not be read hold this session's changes only.
  if (!writable_) return false;
  pending_.push_back(std::move(change));
  return Save(message);
}

// Runs on the notes in memory and again on freshly read ones, so it finds its target by address
// and size rather than by anything remembered. An edit to the row at 0x1000 of size 4 with a
// comment at 0x1002 changes that comment in place and adds none at 0x1000.
void TNotesStore::Apply(TNotes& notes, const TChange& c) {
  if (c.IsJournal) {
    notes.Patches.push_back(c.Entry);
    return;
  }
  auto it = notes.Comments.lower_bound(c.Address);
  const bool held = it != notes.Comments.end() && it->first - c.Address < c.Size;
  if (!c.Text.empty()) {
    if (held)
      it->second = c.Text;
    else
      notes.Comments.emplace(c.Address, c.Text);
    return;
  }
  if (!held) return;
  // Copied because the erase below invalidates the iterator.
  const std::uint64_t address = it->first;
  notes.Comments.erase(it);
  notes.CommentExtra.erase(address);
  // A further comment of the address takes its place, as a reader would find it.
  for (auto d = notes.Duplicates.begin(); d != notes.Duplicates.end(); ++d) {
    if (d->Address != address) continue;
    notes.Comments.emplace(address, std::move(d->Text));
    if (!d->Extra.empty()) notes.CommentExtra[address] = std::move(d->Extra);
    // The erase invalidates d, so the loop must end here; only the first further comment is
    // promoted.
    notes.Duplicates.erase(d);
    break;
  }
}

void TNotesStore::Rebase(TNotes fresh) {
  // Replayed in the order made, so this session wins where both changed the same row, and its
  // journal entries follow those already in the file.
  for (const TChange& c : pending_) Apply(fresh, c);
  // The comments that now read otherwise, for the view to show.
  auto a = notes_.Comments.begin(), b = fresh.Comments.begin();
  // Walks both sorted maps in step. With 10 and 20 before and 20 and 30 after, it reports 10 as
  // removed and 30 as added, and 20 only if its text differs. The old side already holds this
  // session's edits, so they are not reported as news.
  while (a != notes_.Comments.end() || b != fresh.Comments.end()) {
    if (b == fresh.Comments.end() || (a != notes_.Comments.end() && a->first < b->first)) {
      changes_.Comments.push_back((a++)->first);
    } else if (a == notes_.Comments.end() || b->first < a->first) {
      changes_.Comments.push_back((b++)->first);
    } else {
      if (a->second != b->second) changes_.Comments.push_back(a->first);
      ++a;
      ++b;
    }
  }
  if (fresh.Patches != notes_.Patches) changes_.Journal = true;
  notes_ = std::move(fresh);
}

bool TNotesStore::Save(std::string& message) {
  // Held until the function returns: the stamp check, the new read and the write must be one step,
  // or two programs could overwrite each other's changes.
  plat::TFileLock lock;
  if (!lock.Acquire(path_, LockTimeout)) {
    // Saved at once, since building the message may change errno.
    const int e = errno;
    message =
        NotesWriteMessage(path_, e == EWOULDBLOCK ? "another program kept them locked for " +
                                                        std::to_string((LockTimeout.count() + 999) / 1000) + " seconds"
                                                  : plat::ErrorText(e));
    return false;
  }
  TStamp now;
  if (!StampAt(path_, now)) {
    message = NotesReadMessage(TNotesRead::Unreadable, path_, plat::ErrorText(errno));
    return false;
  }
  if (!(now == stamp_)) {
    // Another writer's notes: this writer's changes go on top of them.
    TNotes fresh;
    std::string detail;
    const TNotesRead result = ReadAt(path_, fresh, detail, now);
    // A pipe or a device put there holds no notes to keep; the write
    // replaces it (or refuses a folder).
    const bool noFile = result == TNotesRead::Unreadable && detail == kNotAFile;
    // With no file there, fresh is empty: notes deleted from outside count as deleted, and only
    // the queued edits go into the new file.
    if (result != TNotesRead::Ok && result != TNotesRead::Missing && !noFile) {
      message = NotesReadMessage(result, path_, detail);
      return false;
    }
    Rebase(std::move(fresh));
    // Recorded even though the write may still fail: memory now includes that file's content, so a
    // retry need not read it again.
    stamp_ = now;
  }
  const std::uint64_t oldSize = notes_.FileSize;
  std::string oldHash = notes_.FileHash;
  notes_.FileSize = fileSize_;
  notes_.FileHash = fileHash_;
  std::string error;
  if (!WriteNotesFile(path_, notes_, error)) {
    // The write failed, so the facts go back to those of the notes last read. The queue stays as
    // it is.
    notes_.FileSize = oldSize;
    notes_.FileHash = std::move(oldHash);
    message = NotesWriteMessage(path_, error);
    return false;
  }
  // Cleared only once written. An entry left here would be replayed by a later Rebase onto a file
  // that already holds it, doubling it in the journal.
  pending_.clear();
  // Taken while the lock is still held, so this write is not mistaken for another program's.
  StampAt(path_, stamp_);
  return true;
}

// Takes in what others wrote without writing anything itself. Queued edits are replayed and stay
// queued for the next Save.
bool TNotesStore::Refresh() {
  if (!writable_) return false;
  TStamp now;
  if (!StampAt(path_, now) || now == stamp_) return false;
  TNotes fresh;
  std::string detail;
  const TNotesRead result = ReadAt(path_, fresh, detail, now);
  // Damaged in the meantime: what is shown stays, and a save says why it cannot.
  if (result != TNotesRead::Ok && result != TNotesRead::Missing) return false;
  Rebase(std::move(fresh));
  stamp_ = now;
  return !changes_.Comments.empty() || changes_.Journal;
}

// Empties the collection as it hands it over, so each change is delivered once, including those a
// Save came across.
TNotesStore::TChanges TNotesStore::TakeChanges() { return std::exchange(changes_, TChanges{}); }
