/*
 * Builds JSON in a text buffer that goes to a C stream block by block, and writes TSV lines
 * straight to the stream. Each new value first passes through Value, which looks at the stack of
 * open levels to place the comma, the line break and the key; the value's own text follows. A
 * failed write is remembered while the calls go on, so callers need to look only at what Finish
 * returns. Finish has to come last, because it closes the open levels and sends the rest of the
 * buffer.
 */
#include "cli/RowOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include "base/TextConv.h"
#include "platform/TextCodec.h"

namespace {
// A text as JSON writes it. Printable ASCII other than '"' and '\\' stands
// as it is (the byte codes and the disassembly); anything else Qt's writer
// escapes, inside a one-element array whose brackets are cut off.
void AppendJsonString(std::string& out, std::string_view text) {
  bool plain = true;
  for (char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  // The text é becomes ["é"] in Qt's compact form; without its first and last byte the quoted
  // string is left.
  const std::u16string u = plat::AnsiToUtf16(text);
  const QString s = QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
  const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
  out.append(a.constData() + 1, static_cast<std::size_t>(a.size() - 2));
}
constexpr std::size_t kBlock = 1 << 16;
}  // namespace

std::string AddressJsonText(std::uint64_t value) { return "0x" + conv::IntToHex(value, 8); }

void TJsonWriter::Put(std::string_view s) {
  buf_ += s;
  if (buf_.size() >= kBlock) Drain();
}

// The buffer is cleared after a failure too, so memory stays bounded, and ok_ keeps later blocks
// from being written after a gap.
void TJsonWriter::Drain() {
  if (ok_ && !buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) ok_ = false;
  buf_.clear();
}

// Runs before the value itself is added. In an array, objects start on a new line and other values
// follow the comma directly; a further value at the top level starts on a new line.
void TJsonWriter::Value(const char* key, bool object) {
  if (levels_.empty()) {
    if (started_) Put("\n");
    started_ = true;
  } else {
    TLevel& l = levels_.back();
    if (!l.Empty) Put(",");
    if (l.Array && object) {
      Put("\n");
      l.Objects = true;
    }
    l.Empty = false;
    if (!l.Array && key) {
      AppendJsonString(buf_, key);
      Put(":");
    }
  }
}

TJsonWriter& TJsonWriter::Object(const char* key) {
  Value(key, true);
  Put("{");
  levels_.push_back({false});
  return *this;
}

TJsonWriter& TJsonWriter::Array(const char* key) {
  Value(key, false);
  Put("[");
  levels_.push_back({true});
  return *this;
}

TJsonWriter& TJsonWriter::End() {
  if (levels_.empty()) return *this;
  const TLevel l = levels_.back();
  levels_.pop_back();
  if (l.Array)
    Put(l.Objects ? "\n]" : "]");
  else
    Put("}");
  return *this;
}

TJsonWriter& TJsonWriter::Text(const char* key, std::string_view text) {
  Value(key, false);
  AppendJsonString(buf_, text);
  return *this;
}

TJsonWriter& TJsonWriter::Number(const char* key, std::uint64_t value) {
  Value(key, false);
  Put(std::to_string(value));
  return *this;
}

TJsonWriter& TJsonWriter::Address(const char* key, std::uint64_t value) {
  Value(key, false);
  Put("\"" + AddressJsonText(value) + "\"");
  return *this;
}

TJsonWriter& TJsonWriter::Bool(const char* key, bool value) {
  Value(key, false);
  Put(value ? "true" : "false");
  return *this;
}

bool TJsonWriter::Finish() {
  while (!levels_.empty()) End();
  if (started_) Put("\n");
  Drain();
  if (std::fflush(out_) != 0 || std::ferror(out_)) ok_ = false;
  return ok_;
}

void PutTsvLine(std::FILE* out, const std::string_view* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i) std::fputc('\t', out);
    // An empty view may have a null data pointer, which fwrite must not be given.
    if (!fields[i].empty()) std::fwrite(fields[i].data(), 1, fields[i].size(), out);
  }
  std::fputc('\n', out);
}

TJsonWriter& FileDocument(TJsonWriter& w, const std::string& operand) {
  return w.Object().Number("format", kJsonFormat).Text("file", operand);
}

void PutListingJsonRow(TJsonWriter& w, std::uint64_t address, std::uint64_t offset, std::string_view bytes,
                       std::string_view text, std::string_view comment) {
  w.Object().Address("address", address).Address("offset", offset);
  w.Text("bytes", bytes).Text("text", text).Text("comment", comment).End();
}
