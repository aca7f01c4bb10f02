#include "cli/RowOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include "platform/TextCodec.h"

namespace {
// A text as JSON writes it. Printable ASCII other than '"' and '\\' stands
// as it is (the byte codes and the disassembly); anything else Qt's writer
// escapes, inside a one-element array whose brackets are cut off.
QByteArray JsonString(std::string_view text) {
  bool plain = true;
  for (char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  if (plain) return '"' + QByteArray(text.data(), static_cast<qsizetype>(text.size())) + '"';
  const std::u16string u = plat::AnsiToUtf16(text);
  const QString s = QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
  const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
  return a.mid(1, a.size() - 2);
}
}  // namespace

TRowWriter::TRowWriter(std::FILE* out, TRowFormat format) : out_(out), format_(format) {
  if (format_ == TRowFormat::Json) Put("[");
}

void TRowWriter::Key(const char* name) {
  row_ += firstField_ ? "\"" : ",\"";
  row_ += name;
  row_ += "\":";
}

void TRowWriter::Put(std::string_view s) {
  if (ok_ && !s.empty() && std::fwrite(s.data(), 1, s.size(), out_) != s.size()) ok_ = false;
}

TRowWriter& TRowWriter::Text(const char* name, std::string_view text) {
  if (format_ == TRowFormat::Json) {
    const QByteArray value = JsonString(text);
    Key(name);
    row_.append(value.constData(), static_cast<std::size_t>(value.size()));
  } else {
    if (!firstField_) Put("\t");
    Put(text);
  }
  firstField_ = false;
  return *this;
}

TRowWriter& TRowWriter::Number(const char* name, std::uint64_t value) {
  if (format_ == TRowFormat::Json) {
    Key(name);
    row_ += std::to_string(value);
  } else {
    if (!firstField_) Put("\t");
    Put(std::to_string(value));
  }
  firstField_ = false;
  return *this;
}

TRowWriter& TRowWriter::Flag(const char* name, bool value) {
  if (format_ == TRowFormat::Json) {
    if (!value) return *this;
    Key(name);
    row_ += "true";
  } else {
    if (!firstField_) Put("\t");
    if (value) Put(name);  // an empty field when not set: the columns stay in place
  }
  firstField_ = false;
  return *this;
}

void TRowWriter::EndRow() {
  if (format_ == TRowFormat::Json) {
    Put(firstRow_ ? "\n{" : ",\n{");
    Put(row_);
    Put("}");
    row_.clear();
  } else {
    Put("\n");
  }
  firstField_ = true;
  firstRow_ = false;
}

bool TRowWriter::Finish() {
  if (format_ == TRowFormat::Json) Put("\n]\n");
  if (std::fflush(out_) != 0 || std::ferror(out_)) ok_ = false;
  return ok_;
}

void PutListingRow(TRowWriter& w, const TListingRow& row) {
  if (w.Format() == TRowFormat::Json)
    w.Number("offset", row.Address);
  else
    w.Text("offset", row.Offset);
  w.Text("bytes", row.Bytes).Text("text", row.Text).Text("comment", row.Comment);
  w.EndRow();
}
