/*
 * Keeps comments, labels and a journal of patches in a JSON file beside the file they describe,
 * and shares that file with other writers. NotesToJson and NotesFromJson turn a TNotes into text
 * and back. TNotesStore holds the notes, the stamp of the file they were read from and the changes
 * not yet saved. A change is applied in memory first; Save then locks the path, compares stamps,
 * rereads and rebases when the file has moved on, and swaps the new text in. Open must come first,
 * then SetFileFacts, whose size and hash go into each save.
 */
#include "document/Notes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/TextConv.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/TextCodec.h"

namespace {

using TStamp = TNotesStore::TStamp;

// A reader of the notes' JSON: the members it knows become fields, the rest
// are kept as their own text. Strings come out as UTF-8.
class TJsonReader {
 public:
  // Only a view is kept, so the text must outlive the reader and the raw pieces that Skip hands
  // out.
  explicit TJsonReader(std::string_view text) : s_(text) {}

  bool AtEnd() {
    Space();
    return at_ == s_.size();
  }
  // Consumes c only when it is the next character after white space. On false just the white space
  // is gone, so a caller can go on to try another character.
  bool Take(char c) {
    Space();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Copies plain runs whole and decodes escapes between them. A raw control character, an unknown
  // escape or a missing closing quote gives false, and out then holds only a part.
  bool String(std::string& out) {
    out.clear();
    if (!Take('"')) return false;
    for (;;) {
      const std::size_t run = at_;
      while (at_ < s_.size() && s_[at_] != '"' && s_[at_] != '\\' && static_cast<unsigned char>(s_[at_]) >= 0x20) ++at_;
      out.append(s_, run, at_ - run);
      if (at_ >= s_.size() || static_cast<unsigned char>(s_[at_]) < 0x20) return false;
      // The UTF-8 check waits for the closing quote because a sequence has to be judged whole,
      // after the runs and decoded escapes are joined.
      if (s_[at_++] == '"') return plat::IsUtf8(out);
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(cp)) return false;
          // A low surrogate is valid only as the second half of a pair, so one met first is
          // malformed.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (s_.substr(at_, 2) != "\\u") return false;
            at_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(cp, out);
          break;
        }
        default:
          return false;
      }
    }
  }
  // A whole number (a JSON number with no fraction).
  bool Number(double& out) {
    Space();
    const std::size_t start = at_;
    if (!SkipNumber()) return false;
    out = std::strtod(std::string(s_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }
  // Any value, its text returned as it stands.
  bool Skip(std::string_view& raw, int depth = 0) {
    Space();
    const std::size_t start = at_;
    // The limit bounds the recursion, so a file of endless opening brackets fails here instead of
    // using up the stack.
    if (depth > 200 || at_ >= s_.size()) return false;
    const char c = s_[at_];
    bool ok;
    std::string_view inner;
    std::string str;
    if (c == '"') {
      ok = String(str);
    } else if (c == '{' || c == '[') {
      ++at_;
      const char close = c == '{' ? '}' : ']';
      ok = true;
      if (!Take(close)) {
        do {
          // An object differs from an array only by the name and colon before each value. Once ok
          // is false the rest is skipped and the loop ends.
          if (c == '{') ok = String(str) && Take(':');
          ok = ok && Skip(inner, depth + 1);
        } while (ok && Take(','));
        ok = ok && Take(close);
      }
    } else if (s_.substr(at_, 4) == "true" || s_.substr(at_, 4) == "null") {
      at_ += 4;
      ok = true;
    } else if (s_.substr(at_, 5) == "false") {
      at_ += 5;
      ok = true;
    } else {
      ok = SkipNumber();
    }
    // A view into the source text, with inner white space untouched. It is set on failure too, and
    // means something only when the result is true.
    raw = s_.substr(start, at_ - start);
    return ok;
  }
  // The members of an object: each name to member(name), which reads the
  // value and says 1, or -1 for a malformed one, 0 for an unknown member
  // (kept in extra as it stands) or 2 to stop reading there.
  template <class F>
  bool Object(std::string& extra, F&& member) {
    extra.clear();
    if (!Take('{')) return false;
    if (Take('}')) return true;
    std::string name;
    do {
      Space();
      // Taken after the white space and before the name, so that an unknown member is kept with
      // its name, colon and value.
      const std::size_t start = at_;
      if (!String(name) || !Take(':')) return false;
      int known = member(name);
      if (known < 0) return false;
      // The reader is left in the middle of the object here, so it cannot be used for the rest of
      // the text.
      if (known == 2) return true;  // the caller has what it wanted
      if (known == 0) {
        std::string_view raw;
        if (!Skip(raw)) return false;
        // Kept members are rebuilt as an object of their own: unknown "x": 1 and "y":2 give {"x":
        // 1,"y":2}. With no unknown member extra stays empty, without braces.
        extra += extra.empty() ? "{" : ",";
        extra.append(s_, start, at_ - start);
      }
    } while (Take(','));
    if (!extra.empty()) extra += '}';
    return Take('}');
  }

 private:
  void Space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool Hex4(unsigned& out) {
    // Checked up front so that the loop can index four characters without looking at the end each
    // time.
    if (at_ + 4 > s_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = conv::HexValue(s_[at_++]);
      if (v < 0) return false;
      out = out << 4 | static_cast<unsigned>(v);
    }
    return true;
  }
  // Writes one code point in one to four bytes. 0x1F600 takes the last branch and gives F0 9F 98
  // 80.
  static void Utf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool Digits() {
    const std::size_t start = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ > start;
  }
  bool SkipNumber() {
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    if (!Digits()) return false;
    // The comma steps over the point and then demands a digit, so "1." is refused and "1.5"
    // passes.
    if (at_ < s_.size() && s_[at_] == '.' && (++at_, !Digits())) return false;
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!Digits()) return false;
    }
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

std::string AddressText(std::uint64_t a) { return conv::IntToHex(a, 8); }

// An address text: 1 to 9 hex digits (addresses may need 33 bits).
bool ParseAddress(const std::string& t, std::uint64_t& out) {
  // Nine hex digits are at most 36 bits, so the loop below cannot overflow out. An empty text is
  // refused rather than read as address 0.
  if (t.empty() || t.size() > 9 || !conv::IsHexDigits(t)) return false;
  out = 0;
  for (char c : t) out = out * 16 + static_cast<unsigned>(conv::HexValue(c));
  return true;
}

// A word's code, or a Thumb row's halfword.
bool IsByteCode(const std::string& t) { return (t.size() == 8 || t.size() == 4) && conv::IsHexDigits(t); }

void PutString(std::string& out, std::string_view text) {
  out += '"';
  bool ascii = true;
  // Pure ASCII reads the same in UTF-8, so the conversion is needed only when some byte is 0x80 or
  // above.
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string utf8;
  if (!ascii) {
    // The store holds locale text only; anything else is shown as Latin-1.
    if (!plat::AnsiToUtf8(text, utf8)) {
      utf8.clear();
      for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
          utf8 += c;
        } else {
          // Latin-1 bytes equal their code points and need two UTF-8 bytes: 0xE9 becomes C3 A9.
          utf8 += static_cast<char>(0xC0 | b >> 6);
          utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
      }
    }
    // The view now points into utf8, which is declared outside the block because it must live
    // until the loop below is done.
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

void PutMember(std::string& out, const char* name, std::string_view text) {
  out += '"';
  out += name;
  out += "\":";
  PutString(out, text);
}

// The members of a kept object after the known ones.
void PutExtra(std::string& out, const std::string& extra) {
  // Strips the outer braces and puts a comma in front: {"a":1} is written as ,"a":1. A known
  // member must therefore already stand before it in the object.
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

// The seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit
// type.
std::int64_t Ns(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// Device and inode tell a file swapped in under the same name; size and the two times tell one
// rewritten in place.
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
  // A missing file has the default stamp, the same that ReadAt leaves for it, so a file that is
  // still missing compares as unchanged.
  stamp = TStamp{};
  return errno == ENOENT || errno == ENOTDIR;
}

constexpr const char* kNotAFile = "not a regular file";

// Reads and parses in one go, and gives the stamp that belongs to the bytes read. The notes and
// stamp are reset first; detail is set only for Unreadable.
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
    // The path may have become a pipe or a terminal since the stat. O_NONBLOCK keeps the open from
    // waiting for a writer, and O_NOCTTY keeps a terminal from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    detail = plat::ErrorText(errno);
    return TNotesRead::Unreadable;
  }
  std::string bytes;
  // Asked again of the open descriptor, because the stat above looked at the path and the path can
  // be swapped in between.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) detail = kNotAFile;
  // Notes stay small; a file far larger than any is not one.
  const bool tooLarge = ok && static_cast<std::uint64_t>(st.st_size) > kMaxNotesBytes;
  if (ok && !tooLarge) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
      // Also the way the end is found: a full buffer gets more room so that read is never asked
      // for 0 bytes, whose result of 0 would look like the end of the file.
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
      // A file that keeps growing is given up as soon as it passes the limit; the size check after
      // the close then makes it Corrupt.
      if (done > kMaxNotesBytes) break;
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (!ok) return TNotesRead::Unreadable;
  if (tooLarge || bytes.size() > kMaxNotesBytes) return TNotesRead::Corrupt;
  // This stamp was taken before the reading. If somebody writes to the file meanwhile, its next
  // stamp differs and the file is read again.
  stamp = StampOf(st);
  return NotesFromJson(bytes, notes);
}

}  // namespace

std::map<std::uint64_t, std::string>::const_iterator RowComment(const TNotes& notes, std::uint64_t address,
                                                                std::uint64_t size) {
  // lower_bound gives an address not below the row's, so the subtraction cannot wrap, while
  // address + size could at the top of the range. A row at 0x1000 of size 4 finds a comment at
  // 0x1002 but not one at 0x1004.
  auto it = notes.Comments.lower_bound(address);
  return it != notes.Comments.end() && it->first - address < size ? it : notes.Comments.end();
}

// Returns the reason for a refusal, or null when the text may be stored. Only an accepted text is
// altered, by its tabs becoming spaces; a refused one stays as typed.
const char* CommentRefusal(std::string& text) {
  if (!plat::IsLocaleText(text)) return plat::kMsgNotLocaleText;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A byte past the end counts as 0, which fits none of the ranges below.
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

// UTC, so that journal times written on machines in different time zones can be compared.
std::string PatchTimeNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

std::string NotesToJson(const TNotes& notes) {
  std::string out;
  // Only a reservation: a poor guess costs a reallocation or some spare room, not a wrong text.
  std::size_t guess = 256;
  for (const auto& [address, text] : notes.Comments) guess += text.size() + 36;
  out.reserve(guess + notes.Patches.size() * 160);
  out += "{\"format\":\"";
  out += kNotesFormat;
  // Notes without labels get the lower version number, so a program that knows nothing of labels
  // can still open them. NotesFromJson turns away a version above the one it knows.
  out += "\",\"version\":" + std::to_string(notes.Labels.empty() ? kNotesVersionWithoutLabels : kNotesVersion) +
         ",\"file\":{\"size\":" + std::to_string(notes.FileSize) + ",";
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
    if (!first) out += ',';
    first = false;
    PutComment(out, c.Address, c.Text, c.Extra);
  }
  out += ']';
  if (!notes.Labels.empty()) {
    out += ",\"labels\":[";
    first = true;
    for (const auto& [address, name] : notes.Labels) {
      out += first ? "{" : ",{";
      first = false;
      PutMember(out, "address", AddressText(address));
      out += ',';
      PutMember(out, "name", name);
      out += '}';
    }
    out += ']';
  }
  out += ",\"patches\":[";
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

namespace {

// A text member, by the rule of the notes' version.
bool ReadText(TJsonReader& r, bool oldVersion, std::string& out) {
  // Version 1 stored its text by another rule, hence the two conversions. Text that cannot be
  // converted counts as malformed, which makes the whole file Corrupt.
  std::string utf8;
  return r.String(utf8) && (oldVersion ? plat::CharPerByteToAnsi(utf8, out) : plat::Utf8ToAnsi(utf8, out));
}

bool ReadAddress(TJsonReader& r, std::uint64_t& out) {
  std::string t;
  return r.String(t) && ParseAddress(t, out);
}

// The members of an object by name: each found sets its bit in have; false
// for a malformed one or a missing one of need.
template <class F>
bool ReadObject(TJsonReader& r, std::string& extra, unsigned need, F&& member) {
  // One bit for each known member. A need of 3 is binary 11, members 0 and 1; 63 asks for members
  // 0 to 5. Extra members do not disturb the test.
  unsigned have = 0;
  const bool ok = r.Object(extra, [&](const std::string& name) {
    const int bit = member(name);
    if (bit < 0) return -1;
    if (bit == 0) return 0;
    have |= 1u << (bit - 1);
    // The bit number must not be passed on as it is: to Object a 2 means stop reading, and the
    // member of index 1 has just that number.
    return 1;
  });
  return ok && (have & need) == need;
}

// Each member gives 1 + its index, 0 when unknown, -1 when malformed.
int Field(bool ok, int index) { return ok ? index + 1 : -1; }

bool ReadComment(TJsonReader& r, bool oldVersion, TKeptComment& c) {
  return ReadObject(r, c.Extra, 3, [&](const std::string& name) {
    if (name == "address") return Field(ReadAddress(r, c.Address), 0);
    if (name == "text") return Field(ReadText(r, oldVersion, c.Text), 1);
    return 0;
  });
}

bool ReadPatch(TJsonReader& r, bool oldVersion, TPatchEntry& p) {
  if (!ReadObject(r, p.Extra, 63, [&](const std::string& name) {
        if (name == "address") return Field(ReadAddress(r, p.Address), 0);
        if (name == "before") return Field(r.String(p.Before) && IsByteCode(p.Before), 1);
        if (name == "after") return Field(r.String(p.After) && IsByteCode(p.After), 2);
        if (name == "time") return Field(ReadText(r, oldVersion, p.Time), 3);
        if (name == "kind") return Field(ReadText(r, oldVersion, p.Kind), 4);
        if (name == "line") return Field(ReadText(r, oldVersion, p.Line), 5);
        return 0;
      }))
    return false;
  // Hex digits are accepted in either case and kept in one, so that the same code always compares
  // equal as text.
  p.Before = conv::UpperAscii(p.Before);
  p.After = conv::UpperAscii(p.After);
  return true;
}

template <class F>
bool ReadArray(TJsonReader& r, F&& item) {
  if (!r.Take('[')) return false;
  if (r.Take(']')) return true;
  do {
    // An item has to follow each comma, so a trailing comma makes the array malformed.
    if (!item()) return false;
  } while (r.Take(','));
  return r.Take(']');
}

bool ReadFilePart(TJsonReader& r, TNotes& n) {
  return ReadObject(r, n.FileExtra, 3, [&](const std::string& name) {
    if (name == "size") {
      double size = -1;
      // The upper bound is 2 to the 64th. Converting a double that is negative or that large to a
      // 64-bit integer is undefined, so the range is tested before the cast.
      const bool ok = r.Number(size) && size >= 0 && size < 18446744073709551616.0;
      n.FileSize = ok ? static_cast<std::uint64_t>(size) : 0;
      return Field(ok, 0);
    }
    if (name == "sha256") return Field(r.String(n.FileHash), 1);
    return 0;
  });
}

}  // namespace

TNotesRead NotesFromJson(const std::string& json, TNotes& notes) {
  // The caller's notes stay empty unless everything is read: the parse fills n, which is moved
  // over only at the end.
  notes = TNotes{};
  // The format and the version first: a later version may have changed any
  // of the rest, which is not read then.
  TJsonReader head(json);
  std::string format, ignored;
  double version = -1;
  bool haveFormat = false, haveVersion = false;
  const bool headRead = head.Object(ignored, [&](const std::string& name) {
    std::string_view raw;
    bool ok;
    if (name == "format")
      ok = haveFormat = head.String(format);
    else if (name == "version")
      ok = haveVersion = head.Number(version);
    else
      ok = head.Skip(raw);
    // The two may stand in either order, and the reading stops once both are found. If one is
    // missing, its starting value, an empty format or a version of -1, makes the file Corrupt.
    return !ok ? -1 : haveFormat && haveVersion ? 2 : 1;
  });
  if (!headRead || format != kNotesFormat || version < 0) return TNotesRead::Corrupt;
  if (version > kNotesVersion) return TNotesRead::FutureVersion;
  // A fractional version such as 2.5 differs from its truncated 2. The test for newer versions
  // above has already bounded the value, so the cast cannot overflow.
  if (version < 1 || version != static_cast<int>(version)) return TNotesRead::Corrupt;
  const bool oldVersion = version == 1;

  TNotes n;
  TJsonReader r(json);
  // 31 asks for members 0 to 4: format, version, file, comments and patches. Labels are member 5,
  // bit 32, and so may be absent.
  const bool ok = ReadObject(r, n.Extra, 31, [&](const std::string& name) {
    std::string_view raw;
    // Already checked by the first pass. It is skipped here only to set its bit and to keep it out
    // of Extra.
    if (name == "format") return Field(r.Skip(raw), 0);
    if (name == "version") return Field(r.Skip(raw), 1);
    if (name == "file") return Field(ReadFilePart(r, n), 2);
    if (name == "comments")
      return Field(ReadArray(r,
                             [&] {
                               TKeptComment c;
                               if (!ReadComment(r, oldVersion, c)) return false;
                               // The first comment of an address is the one shown; later ones are
                               // put aside so that a save does not lose them.
                               if (n.Comments.count(c.Address)) {
                                 n.Duplicates.push_back(std::move(c));
                               } else {
                                 if (!c.Extra.empty()) n.CommentExtra[c.Address] = std::move(c.Extra);
                                 // NotesToJson writes the addresses in rising order, so the end is
                                 // nearly always the right hint and each insert is cheap. A wrong
                                 // hint costs time only.
                                 n.Comments.emplace_hint(n.Comments.end(), c.Address, std::move(c.Text));
                               }
                               return true;
                             }),
                   3);
    if (name == "labels" && version >= 3)
      return Field(ReadArray(r,
                             [&] {
                               std::uint64_t address = 0;
                               std::string label, extra;
                               if (!ReadObject(r, extra, 3, [&](const std::string& member) {
                                     if (member == "address") return Field(ReadAddress(r, address), 0);
                                     if (member == "name") return Field(ReadText(r, false, label), 1);
                                     return 0;
                                   }))
                                 return false;
                               // One name an address; a removed name is no entry.
                               if (!label.empty()) n.Labels.emplace(address, std::move(label));
                               return true;
                             }),
                   5);
    if (name == "patches")
      return Field(ReadArray(r,
                             [&] {
                               TPatchEntry p;
                               if (!ReadPatch(r, oldVersion, p)) return false;
                               n.Patches.push_back(std::move(p));
                               return true;
                             }),
                   4);
    return 0;
  });
  // Only white space may follow the object, such as the line break that NotesToJson writes.
  if (!ok || !r.AtEnd()) return TNotesRead::Corrupt;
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
  // ReadAt calls a larger file Corrupt, so writing one would lock the user out of these notes at
  // the next Open.
  if (json.size() > kMaxNotesBytes) {
    error = "they would be larger than " + std::to_string(kMaxNotesBytes >> 20) + " MiB, the most a notes file holds";
    return false;
  }
  // A file of its own: a pipe or a device there, even behind a link, is not written.
  if (plat::ReplaceFileContents(path, json.data(), json.size(), /*filesOnly=*/true)) return true;
  error = plat::ErrorText(plat::LastError());
  return false;
}

std::string NotesReadMessage(TNotesRead result, const std::string& path, const std::string& detail) {
  std::string why;
  // detail is used for Unreadable only.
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
  // Drops the changes still pending for the old path, which would otherwise be saved into the new
  // one.
  Close();
  path_ = path;
  const TNotesRead result = ReadAt(path_, notes_, detail, stamp_);
  // A missing file is writable too: the first change creates it. After any other failure the store
  // works in memory only, so that a file it could not understand is not overwritten.
  writable_ = result == TNotesRead::Ok || result == TNotesRead::Missing;
  return result;
}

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

// Only remembered here; Save copies them into the notes. Close clears them, and Open calls Close,
// so they have to be set after Open.
void TNotesStore::SetFileFacts(std::uint64_t size, const std::string& hash) {
  fileSize_ = size;
  fileHash_ = hash;
}

bool TNotesStore::SetComment(std::uint64_t address, std::uint64_t size, const std::string& text, std::string& message) {
  message.clear();
  const auto it = RowComment(notes_, address, size);
  // Clearing a row that has no comment, or setting the text it already has, queues nothing and
  // writes nothing.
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

// Labels are matched by their exact address, unlike comments, which are found anywhere inside the
// row. An empty name removes the label.
bool TNotesStore::SetLabel(std::uint64_t address, const std::string& name, std::string& message) {
  message.clear();
  const auto it = notes_.Labels.find(address);
  if (name.empty() ? it == notes_.Labels.end() : it != notes_.Labels.end() && it->second == name) return writable_;
  TChange c;
  c.IsLabel = true;
  c.Address = address;
  c.Text = name;
  return Change(std::move(c), message);
}

bool TNotesStore::Change(TChange change, std::string& message) {
  // Applied before the test, so the change shows in this session even when it cannot be saved.
  Apply(notes_, change);
  // Notes that could not be read hold this session's changes only.
  if (!writable_) return false;
  // Queued before the save: Save may have to replay it on another writer's notes, and after a
  // failed write it waits here for the next save.
  pending_.push_back(std::move(change));
  return Save(message);
}

// Used both for the live notes and, in Rebase, for freshly read ones, so it looks the comment up
// anew instead of relying on what the caller found.
void TNotesStore::Apply(TNotes& notes, const TChange& c) {
  if (c.IsJournal) {
    notes.Patches.push_back(c.Entry);
    return;
  }
  if (c.IsLabel) {
    if (c.Text.empty())
      notes.Labels.erase(c.Address);
    else
      notes.Labels[c.Address] = c.Text;
    return;
  }
  auto it = notes.Comments.lower_bound(c.Address);
  const bool held = it != notes.Comments.end() && it->first - c.Address < c.Size;
  if (!c.Text.empty()) {
    // A comment found inside the row keeps its own address: with one at 0x1002, a new text for the
    // row at 0x1000 of size 4 stays at 0x1002.
    if (held)
      it->second = c.Text;
    else
      notes.Comments.emplace(c.Address, c.Text);
    return;
  }
  if (!held) return;
  // Copied because the erase makes the iterator invalid.
  const std::uint64_t address = it->first;
  notes.Comments.erase(it);
  notes.CommentExtra.erase(address);
  // A further comment of the address takes its place, as a reader would find it.
  for (auto d = notes.Duplicates.begin(); d != notes.Duplicates.end(); ++d) {
    if (d->Address != address) continue;
    notes.Comments.emplace(address, std::move(d->Text));
    if (!d->Extra.empty()) notes.CommentExtra[address] = std::move(d->Extra);
    notes.Duplicates.erase(d);
    // The erase above invalidates d, so the loop must not go on. Any further duplicates wait for
    // the next removal.
    break;
  }
}

void TNotesStore::Rebase(TNotes fresh) {
  // Replayed before the comparison, so this session's own unsaved changes are not reported as
  // news.
  for (const TChange& c : pending_) Apply(fresh, c);
  // The comments that now read otherwise, for the view to show.
  auto a = notes_.Comments.begin(), b = fresh.Comments.begin();
  // Walks both sorted maps side by side. Old {10:a, 20:b} against fresh {10:c, 30:d} reports 10 as
  // altered, 20 as gone and 30 as new.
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
  if (fresh.Labels != notes_.Labels) changes_.Labels = true;
  std::size_t same = 0;
  while (same < fresh.Patches.size() && same < notes_.Patches.size() && fresh.Patches[same] == notes_.Patches[same])
    ++same;
  if (same < fresh.Patches.size() || same < notes_.Patches.size()) {
    // The journals agree up to same. If changes are still waiting to be taken, the lower index is
    // kept: 2 waiting and 3 now leaves 2, so the view redraws far enough back.
    changes_.JournalFrom = changes_.Journal ? std::min(changes_.JournalFrom, same) : same;
    changes_.Journal = true;
  }
  notes_ = std::move(fresh);
}

bool TNotesStore::Save(std::string& message) {
  plat::TFileLock lock;
  // Locked before the stamp is compared. Otherwise another writer could save between the
  // comparison and the swap, and its changes would be lost.
  if (!lock.Acquire(path_, LockTimeout)) {
    // Copied at once, because building the message may change errno.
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
  // Equal stamps mean that nobody has written since the last read or save, so the notes in memory
  // can be written as they are.
  if (!(now == stamp_)) {
    // Another writer's notes: this writer's changes go on top of them.
    TNotes fresh;
    std::string detail;
    const TNotesRead result = ReadAt(path_, fresh, detail, now);
    // A pipe or a device put there holds no notes to keep; the write
    // replaces it (or refuses a folder).
    const bool noFile = result == TNotesRead::Unreadable && detail == kNotAFile;
    if (result != TNotesRead::Ok && result != TNotesRead::Missing && !noFile) {
      message = NotesReadMessage(result, path_, detail);
      return false;
    }
    Rebase(std::move(fresh));
    // Moves on together with the notes. If the write below fails, the next save does not have to
    // merge the same file again.
    stamp_ = now;
  }
  // Kept so that a failed write leaves the notes with the file facts they had before.
  const std::uint64_t oldSize = notes_.FileSize;
  std::string oldHash = notes_.FileHash;
  notes_.FileSize = fileSize_;
  notes_.FileHash = fileHash_;
  std::string error;
  if (!WriteNotesFile(path_, notes_, error)) {
    notes_.FileSize = oldSize;
    notes_.FileHash = std::move(oldHash);
    message = NotesWriteMessage(path_, error);
    return false;
  }
  // Cleared only after the write has succeeded; each return above leaves the changes queued.
  pending_.clear();
  // Taken again because the swap made a new file. With the old stamp the next save would take this
  // one for another writer's.
  StampAt(path_, stamp_);
  return true;
}

// Brings in what others have written, without saving anything. True means that there are changes
// for TakeChanges, including some left from an earlier call or a save.
bool TNotesStore::Refresh() {
  if (!writable_) return false;
  TStamp now;
  if (!StampAt(path_, now) || now == stamp_) return false;
  TNotes fresh;
  std::string detail;
  // On failure stamp_ keeps its old value, so the next call tries again.
  const TNotesRead result = ReadAt(path_, fresh, detail, now);
  // Damaged in the meantime: what is shown stays, and a save says why it cannot.
  if (result != TNotesRead::Ok && result != TNotesRead::Missing) return false;
  Rebase(std::move(fresh));
  stamp_ = now;
  return !changes_.Comments.empty() || changes_.Journal || changes_.Labels;
}

// Hands the collected changes over and leaves an empty set, so that each is reported once.
TNotesStore::TChanges TNotesStore::TakeChanges() { return std::exchange(changes_, TChanges{}); }
