// The yardstick of the start-up benchmark: an empty Qt main window of the window's size,
// shown at once, with nothing else in the program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.resize(1000, 700);
  window.show();
  return QApplication::exec();
}
