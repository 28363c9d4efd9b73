// Saves a picture of a widget under the build folder (grabs/<Name>.png) for a person to
// look at; tests do not compare it.
#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace testsupport {

inline bool SaveGrab(QWidget* Widget, const std::string& Name) {
  const char* build = std::getenv("QUILLET_BINARY_DIR");
  const QString dir = QString(build && *build ? build : ".") + "/grabs";
  QDir().mkpath(dir);
  return Widget->grab().save(dir + "/" + QString::fromStdString(Name) + ".png");
}

}  // namespace testsupport
