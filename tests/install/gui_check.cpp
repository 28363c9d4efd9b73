// A GUI program that only the install test installs: it starts and ends at once.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return 0;
}
