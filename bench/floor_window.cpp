// The floor the panel's start-up and footprint are set against: the least a Qt Widgets program
// does to show one window, here one label with Chinese text, so that it loads the same CJK
// font the panel's captions need. The label sizes itself to its text, as any window laid out
// by its text does, so the font is loaded before the window is mapped, not after.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("设置 删除 调用 确认 退出"));
  label.setWindowTitle(QStringLiteral("Floor"));
  label.show();
  return QApplication::exec();
}
