// The logic's texts are 8-bit; Qt's are UTF-16. Cell texts and the user's
// input are the file's bytes, taken as Latin-1 both ways. Window texts also
// carry paths, which on this platform are UTF-8, so those are read as UTF-8
// when they are valid UTF-8. File names go through Qt's own file-name coding.
#pragma once

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <string>
#include <string_view>

namespace qtext {

inline QString Latin(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

inline std::string ToLatin(const QString& s) { return s.toLatin1().toStdString(); }

inline QString WindowText(std::string_view s) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
  return utf8.hasError() ? Latin(s) : text;
}

inline std::string FromPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

inline QString ToPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// "&&" shows a single "&"; a lone "&" only marks the accelerator.
inline QString WithoutAccelerators(const QString& caption) {
  QString out;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      if (i + 1 < caption.size() && caption[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

}  // namespace qtext
