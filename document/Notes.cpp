#include "document/Notes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/TextConv.h"
#include "platform/AtomicFile.h"

namespace {

// The program's texts are 8-bit (the listing's and the prompts' Latin-1):
// each byte is one character of the document, so every text comes back as
// the same bytes.
QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toLatin1().toStdString(); }

std::string AddressText(std::uint64_t a) { return conv::IntToHex(a, 8); }

// An address text: 1 to 9 hex digits (addresses may need 33 bits).
bool ParseAddress(const QJsonValue& v, std::uint64_t& out) {
  if (!v.isString()) return false;
  const std::string t = S(v.toString());
  if (t.size() > 9 || !conv::IsHexDigits(t)) return false;
  out = 0;
  for (char c : t) out = out * 16 + static_cast<unsigned>(conv::HexValue(c));
  return true;
}

bool IsByteCode(const QJsonValue& v) {
  return v.isString() && v.toString().size() == 8 && conv::IsHexDigits(S(v.toString()));
}

}  // namespace

std::string NotesPathFor(const std::string& filePath) { return filePath + kNotesSuffix; }

std::string HashOfBytes(const std::uint8_t* bytes, std::size_t size) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
  return h.result().toHex().toStdString();
}

std::string PatchTimeNow() { return S(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)); }

std::string NotesToJson(const TNotes& notes) {
  QJsonObject file;
  file["size"] = static_cast<qint64>(notes.FileSize);
  file["sha256"] = Q(notes.FileHash);
  QJsonArray comments;
  for (const auto& [address, text] : notes.Comments)
    comments.append(QJsonObject{{"address", Q(AddressText(address))}, {"text", Q(text)}});
  QJsonArray patches;
  for (const auto& p : notes.Patches)
    patches.append(QJsonObject{{"time", Q(p.Time)},
                               {"address", Q(AddressText(p.Address))},
                               {"before", Q(p.Before)},
                               {"after", Q(p.After)},
                               {"kind", Q(p.Kind)},
                               {"line", Q(p.Line)}});
  QJsonObject root{{"format", kNotesFormat},
                   {"version", kNotesVersion},
                   {"file", file},
                   {"comments", comments},
                   {"patches", patches}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

TNotesRead NotesFromJson(const std::string& json, TNotes& notes) {
  notes = TNotes{};
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return TNotesRead::Corrupt;
  const QJsonObject root = doc.object();
  if (root["format"].toString() != kNotesFormat || !root["version"].isDouble()) return TNotesRead::Corrupt;
  // Checked before the rest: a later version may have changed any of it.
  if (root["version"].toInt() > kNotesVersion) return TNotesRead::FutureVersion;
  if (root["version"].toInt() < 1) return TNotesRead::Corrupt;

  TNotes n;
  const QJsonObject file = root["file"].toObject();
  if (!file["size"].isDouble() || file["size"].toDouble() < 0 || !file["sha256"].isString()) return TNotesRead::Corrupt;
  n.FileSize = static_cast<std::uint64_t>(file["size"].toInteger());
  n.FileHash = S(file["sha256"].toString());
  if (!root["comments"].isArray() || !root["patches"].isArray()) return TNotesRead::Corrupt;
  for (const QJsonValue& v : root["comments"].toArray()) {
    const QJsonObject c = v.toObject();
    std::uint64_t address = 0;
    if (!ParseAddress(c["address"], address) || !c["text"].isString()) return TNotesRead::Corrupt;
    n.Comments[address] = S(c["text"].toString());
  }
  for (const QJsonValue& v : root["patches"].toArray()) {
    const QJsonObject o = v.toObject();
    TPatchEntry p;
    if (!ParseAddress(o["address"], p.Address) || !IsByteCode(o["before"]) || !IsByteCode(o["after"]) ||
        !o["time"].isString() || !o["kind"].isString() || !o["line"].isString())
      return TNotesRead::Corrupt;
    p.Time = S(o["time"].toString());
    p.Before = conv::UpperAscii(S(o["before"].toString()));
    p.After = conv::UpperAscii(S(o["after"].toString()));
    p.Kind = S(o["kind"].toString());
    p.Line = S(o["line"].toString());
    n.Patches.push_back(std::move(p));
  }
  notes = std::move(n);
  return TNotesRead::Ok;
}

TNotesRead ReadNotesFile(const std::string& path, TNotes& notes, std::string& detail) {
  notes = TNotes{};
  const QFileInfo info(Q(path));
  if (!info.exists()) return TNotesRead::Missing;
  // A pipe would hold the Open up until something writes to it, a device
  // would never end: only a file's bytes are notes.
  if (!info.isFile()) {
    detail = "not a regular file";
    return TNotesRead::Unreadable;
  }
  QFile f(Q(path));
  if (!f.open(QIODevice::ReadOnly)) {
    detail = S(f.errorString());
    return TNotesRead::Unreadable;
  }
  // Notes stay small; a file far larger than any is not one.
  constexpr qint64 kMaxNotesBytes = 64 << 20;
  if (f.size() > kMaxNotesBytes) return TNotesRead::Corrupt;
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    detail = S(f.errorString());
    return TNotesRead::Unreadable;
  }
  return NotesFromJson(bytes.toStdString(), notes);
}

bool WriteNotesFile(const std::string& path, const TNotes& notes, std::string& error) {
  // Swapped whole, so a crash or a full disk leaves the old notes or the new.
  const std::string json = NotesToJson(notes);
  // A file of its own: a pipe or a device there, even behind a link, is not written.
  if (plat::ReplaceFileContents(path, json.data(), json.size(), /*filesOnly=*/true)) return true;
  error = plat::ErrorText(plat::LastError());
  return false;
}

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
