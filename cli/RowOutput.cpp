#include "cli/RowOutput.h"

#include <QJsonDocument>
#include <QString>

TRowWriter::TRowWriter(std::FILE* out, TRowFormat format) : out_(out), format_(format) {
  if (format_ == TRowFormat::Json) Put("[");
}

void TRowWriter::Put(std::string_view s) {
  if (ok_ && !s.empty() && std::fwrite(s.data(), 1, s.size(), out_) != s.size()) ok_ = false;
}

TRowWriter& TRowWriter::Text(const char* name, std::string_view text) {
  if (format_ == TRowFormat::Json) {
    row_.insert(QLatin1String(name), QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
  } else {
    if (!firstField_) Put("\t");
    Put(text);
  }
  firstField_ = false;
  return *this;
}

TRowWriter& TRowWriter::Number(const char* name, std::uint64_t value) {
  if (format_ == TRowFormat::Json) {
    row_.insert(QLatin1String(name), static_cast<qint64>(value));
  } else {
    if (!firstField_) Put("\t");
    Put(std::to_string(value));
  }
  firstField_ = false;
  return *this;
}

TRowWriter& TRowWriter::Flag(const char* name, bool value) {
  if (format_ == TRowFormat::Json) {
    if (value) row_.insert(QLatin1String(name), true);
  } else {
    if (!firstField_) Put("\t");
    if (value) Put(name);  // an empty field when not set: the columns stay in place
  }
  firstField_ = false;
  return *this;
}

void TRowWriter::EndRow() {
  if (format_ == TRowFormat::Json) {
    Put(firstRow_ ? "\n" : ",\n");
    const QByteArray text = QJsonDocument(row_).toJson(QJsonDocument::Compact);
    Put(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    row_ = QJsonObject();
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
