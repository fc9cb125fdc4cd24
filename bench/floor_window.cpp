// The floor the panel's start-up and footprint are set against: the least a Qt Widgets program
// does to show one window, here one label with Chinese text, so that it loads the same CJK
// font the panel's captions need.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("设置 删除 调用 确认 退出"));
  label.setWindowTitle(QStringLiteral("Floor"));
  label.resize(200, 60);
  label.show();
  return QApplication::exec();
}
