// Saves a picture of a widget under the build folder (grabs/<Name>.png) for a person to
// look at; tests do not compare it. The folder is the build's (QUILLET_BINARY_DIR, as
// ctest sets it), else the test program's own: never the current folder, which may be
// the source tree.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace testsupport {

inline QString GrabFolder() {
  const char* build = std::getenv("QUILLET_BINARY_DIR");
  if (build && *build == '/') return QString::fromLocal8Bit(build) + "/grabs";
  const QString program = QCoreApplication::instance()
                              ? QCoreApplication::applicationDirPath()
                              : QFileInfo("/proc/self/exe").canonicalFilePath().section('/', 0, -2);
  return program + "/grabs";
}

inline bool SaveGrab(QWidget* Widget, const std::string& Name) {
  const QString dir = GrabFolder();
  QDir().mkpath(dir);
  return Widget->grab().save(dir + "/" + QString::fromStdString(Name) + ".png");
}

}  // namespace testsupport
