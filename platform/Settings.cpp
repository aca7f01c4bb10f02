#include "platform/Settings.h"

#ifdef _WIN32
#include <windows.h>

namespace plat {

namespace {
std::string SubKey(const std::string& key) {
  std::size_t b = key.find_first_not_of('\\');
  if (b == std::string::npos) return {};
  std::size_t e = key.find_last_not_of('\\');
  return key.substr(b, e - b + 1);
}
}  // namespace

bool ReadUserString(const std::string& key, const std::string& name, std::string& value) {
  value.clear();
  HKEY k;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, SubKey(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = ::RegQueryValueExA(k, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ);
  if (ok) {
    std::string buf(size, '\0');
    ok = ::RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
         ERROR_SUCCESS;
    if (ok) {
      buf.resize(size);
      while (!buf.empty() && buf.back() == '\0') buf.pop_back();
      value = buf;
    }
  }
  ::RegCloseKey(k);
  return ok;
}

bool WriteUserString(const std::string& key, const std::string& name, const std::string& value) {
  HKEY k;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, SubKey(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = ::RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  ::RegCloseKey(k);
  return ok;
}

}  // namespace plat

#else
#include <QDir>
#include <QSettings>
#include <QString>
#include <cstdlib>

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

// The texts are 8-bit text of unknown code page: Latin-1 keeps every byte.
bool ReadUserString(const std::string& key, const std::string& name, std::string& value) {
  value.clear();
  QSettings s(QString::fromLocal8Bit(UserSettingsFile().c_str()), QSettings::IniFormat);
  QString path = KeyPath(key, name);
  if (!s.contains(path)) return false;
  value = s.value(path).toString().toLatin1().toStdString();
  return true;
}

bool WriteUserString(const std::string& key, const std::string& name, const std::string& value) {
  QSettings s(QString::fromLocal8Bit(UserSettingsFile().c_str()), QSettings::IniFormat);
  s.setValue(KeyPath(key, name), QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace plat
#endif
