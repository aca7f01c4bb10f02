// The logic's texts are 8-bit; Qt's are UTF-16. The program's own texts are
// ASCII (Latin). Cells, comments, search texts, typed paths and messages are
// text in the user's locale (platform/TextCodec) both ways; bytes that are no
// text of the locale, such as a section name read from the file, show as
// Latin-1 so that none is lost from sight. File names go through Qt's own
// file-name coding.
#pragma once

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

#include "platform/TextCodec.h"

namespace qtext {

inline QString Latin(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

inline std::string ToLatin(const QString& s) { return s.toLatin1().toStdString(); }

inline QString WindowText(std::string_view s) {
  std::u16string text;
  if (!plat::AnsiToUtf16(s, text)) return Latin(s);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The user's text for the logic; false when a character has no 8-bit form.
inline bool FromWindowText(const QString& s, std::string& out) {
  return plat::Utf16ToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())), out);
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
