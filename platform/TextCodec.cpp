#include "platform/TextCodec.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace plat {

namespace {
QString Decode(std::string_view text, bool& valid) {
  QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
  QString s = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  valid = !decoder.hasError();
  return s;
}
}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
  bool valid = false;
  const QString s = Decode(text, valid);
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

bool AnsiToUtf16(std::string_view text, std::u16string& out) {
  bool valid = false;
  const QString s = Decode(text, valid);
  out.assign(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
  return valid;
}

bool IsLocaleText(std::string_view text) {
  bool valid = false;
  Decode(text, valid);
  return valid;
}

bool Utf16ToAnsi(std::u16string_view text, std::string& out) {
  QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder(QStringView(text.data(), static_cast<qsizetype>(text.size())));
  out.clear();
  if (encoder.hasError()) return false;
  out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

}  // namespace plat
