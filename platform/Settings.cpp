#include "platform/Settings.h"

#include <QDir>
#include <QSettings>
#include <QString>
#include <cstdlib>

#include "platform/TextCodec.h"

namespace plat {

namespace {
// "\SOFTWARE\Quenfit\" + "LastUpload" -> "SOFTWARE/Quenfit/LastUpload".
QString KeyPath(const std::string& key, const std::string& name) {
  QStringList parts = QString::fromLatin1(key).split(u'\\', Qt::SkipEmptyParts);
  parts.append(QString::fromLatin1(name));
  return parts.join(u'/');
}
}  // namespace

std::string UserSettingsFile() {
  // The XDG rule: an unset, empty or relative XDG_CONFIG_HOME means ~/.config.
  QString base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') base = QString::fromLocal8Bit(x);
  if (base.isEmpty()) {
    const char* home = std::getenv("HOME");
    base = (home && home[0] ? QString::fromLocal8Bit(home) : QDir::homePath()) + QStringLiteral("/.config");
  }
  return (base + QStringLiteral("/Quenfit/Quenfit.ini")).toLocal8Bit().toStdString();
}

// The values are the program's 8-bit text, kept as Unicode text; bytes that
// are no text of the encoding are kept as bytes. Older versions wrote a
// character per byte.
bool ReadUserString(const std::string& key, const std::string& name, std::string& value) {
  value.clear();
  QSettings s(QString::fromLocal8Bit(UserSettingsFile().c_str()), QSettings::IniFormat);
  QString path = KeyPath(key, name);
  if (!s.contains(path)) return false;
  const QVariant v = s.value(path);
  if (v.typeId() == QMetaType::QByteArray) {
    value = v.toByteArray().toStdString();
    return true;
  }
  if (!CharPerByteToAnsi(v.toString().toUtf8().toStdString(), value)) value.clear();
  return true;
}

bool WriteUserString(const std::string& key, const std::string& name, const std::string& value) {
  QSettings s(QString::fromLocal8Bit(UserSettingsFile().c_str()), QSettings::IniFormat);
  std::u16string text;
  if (AnsiToUtf16(value, text))
    s.setValue(KeyPath(key, name), QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  else
    s.setValue(KeyPath(key, name), QByteArray(value.data(), static_cast<qsizetype>(value.size())));
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace plat
