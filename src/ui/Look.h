#pragma once

#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QProxyStyle>
#include <QStyledItemDelegate>

// The panel's fixed look. The windows have fixed pixel geometry, so the font is pinned in
// pixels and the colours are fixed values rather than the desktop theme's: every caption must
// fit its 19-pixel button whatever the desktop.
namespace look {

// The desktop blue behind the main window, and the grey of button faces behind the login window.
inline const QColor kDesktop{0x3A, 0x6E, 0xA5};
inline const QColor kButtonFace{0xD4, 0xD0, 0xC8};
inline const QColor kGreeting{0x00, 0x00, 0xFF};

// An 11-pixel sans serif, the size of the small dialog font the layout was drawn for. Its
// Chinese glyphs come from the same family.
inline QFont panelFont(int pixelSize = 11) {
  QFont font;
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans"),
                    QStringLiteral("Sans Serif")});
  font.setPixelSize(pixelSize);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Drop-down list entries 13 pixels high.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

inline void setItemHeight(QComboBox* list, int height) {
  list->setItemDelegate(new FixedHeightDelegate(height, list));
}

// The lists are 46 to 61 pixels wide; Fusion's wide arrow and margins would leave "COM1"
// cut to "COM". This narrows the arrow and the frame to what small designer lists had.
class CompactListStyle : public QProxyStyle {
 public:
  CompactListStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    if (control == CC_ComboBox) {
      constexpr int kArrow = 10;
      constexpr int kFrame = 2;
      const QRect r = option->rect;
      const int height = r.height() - 2 * kFrame;
      if (part == SC_ComboBoxArrow) {
        return visualRect(option->direction, r,
                          QRect(r.right() - kArrow, r.top() + kFrame, kArrow, height));
      }
      if (part == SC_ComboBoxEditField) {
        return visualRect(
            option->direction, r,
            QRect(r.left() + kFrame, r.top() + kFrame, r.width() - kArrow - kFrame - 1, height));
      }
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
  }
};

// The lists' shared style, owned by the application object and made on first use.
inline QStyle* compactListStyle() {
  QCoreApplication* app = QCoreApplication::instance();
  const QString name = QStringLiteral("kelvarin-compact-list-style");
  if (auto* existing = app->findChild<QStyle*>(name, Qt::FindDirectChildrenOnly)) {
    return existing;
  }
  auto* style = new CompactListStyle;
  style->setObjectName(name);
  style->setParent(app);
  return style;
}

}  // namespace look
