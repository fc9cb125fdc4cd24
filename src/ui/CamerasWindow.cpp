/*
 * Shows the camera book as a filterable list of cameras, each followed by its presets, and turns
 * list actions into calls on the shared CamerasPanel. CamerasModel flattens the book into all_ (a
 * camera row with preset 0, then that camera's preset rows), and refilter picks the visible rows
 * into shown_, with matched_ marking the rows the filter actually hit. CamerasWindow keeps the
 * list, a position label and a note line, and runs every handler inside guard. Frames to a camera
 * wait in whenReady until the port is open and the same camera is still chosen. Name changes go
 * through saver_ and end with a refresh.
 */
#include "ui/CamerasWindow.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

#include "command/PositionText.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"

using application::guard;

namespace {

// Upper bound of preset numbers, 1 to 255: it limits the number spin box and the search in
// firstFreeNumber.
constexpr int kMaxPreset = 255;
// Interval of ages_, which redraws the position text once a second while the window is shown, so
// the age of the last answer keeps counting.
constexpr std::chrono::seconds kAgesEvery{1};

// Which widgets keep the keys they use from the panel's keyboard source.
const char* const kKeepsKeys = "kelvarinKeepsKeys";

// A frame the line refused: the camera got nothing, and no name is stored for it.
QString notSent(const QString& what, const CameraKey& camera) {
  // Used when presetFrame reports LinkDown; callers add their own sentence about the name.
  return QStringLiteral("%1 not sent: %2 is down.").arg(what, camera.portName());
}

QString presetWord(int number) {
  return QStringLiteral("Preset %1").arg(number);
}

// For example, name "Gate" on port COM3 at address 2 gives "Gate — COM3, address 2"; an empty name
// gives only "COM3, address 2".
QString cameraText(const CameraKey& key, const QString& name) {
  const QString where = QStringLiteral("%1, address %2").arg(key.portName()).arg(key.address);
  return name.isEmpty() ? where : QStringLiteral("%1  \u2014  %2").arg(name, where);
}

}  // namespace

// Returns an empty string for numbers not in the table, so callers can append it to a sentence and
// trim away the trailing space.
QString reservedPresetNote(int number) {
  // The functions many Pelco cameras give these numbers; a camera's manual has the last word.
  struct Reserved {
    int number;
    const char* what;
  };
  static constexpr Reserved kReserved[] = {
      {33, "flip (turns the camera 180\u00B0)"},
      {34, "zero pan"},
      {92, "set the left scan limit"},
      {93, "set the right scan limit"},
      {95, "the camera's menu"},
      {96, "stop a scan"},
      {97, "random scan"},
      {98, "frame scan"},
      {99, "auto scan"},
  };
  // First entry with this number wins; the table has nine entries, so a linear scan is enough.
  for (const Reserved& r : kReserved) {
    if (r.number == number) {
      return QStringLiteral("Many cameras use preset %1 for %2.")
          .arg(number)
          .arg(QString::fromUtf8(r.what));
    }
  }
  return {};
}

// Rebuilds the flat row list and the filtered view inside one model reset. refilter depends on
// each camera row being followed directly by its own preset rows.
void CamerasModel::setBook(const CameraBook& book, const std::optional<CameraKey>& extra) {
  beginResetModel();
  all_.clear();
  // A copy, so the extra key can be added without touching the caller's book.
  CameraBook cameras = book;
  if (extra) {
    // Indexing adds an empty entry for the extra key when the book lacks one, so the selected
    // camera gets a row even when it has no names.
    cameras[*extra];
  }
  for (const auto& [key, entry] : cameras) {
    const QString text = cameraText(key, entry.name);
    // The folded text holds the displayed text plus key.text(), so a filter can match the camera's
    // key as well; folding the case makes the match case-insensitive.
    all_.push_back(
        Row{key, 0, entry.name, text, (text + QLatin1Char(' ') + key.text()).toCaseFolded()});
    for (const auto& [n, name] : entry.presets) {
      // The preset number is right-aligned in three characters: preset 7 named "Door" gives eight
      // spaces, "7", three spaces, then "Door".
      const QString line = QStringLiteral("      %1   %2").arg(n, 3).arg(name);
      // A preset row is matched only on its own line, never on its camera's text.
      all_.push_back(Row{key, n, name, line, line.toCaseFolded()});
    }
  }
  refilter();
  endResetModel();
}

void CamerasModel::setFilter(const QString& filter) {
  beginResetModel();
  filter_ = filter.trimmed().toCaseFolded();
  refilter();
  endResetModel();
}

// Rebuilds shown_ (indexes into all_) and matched_ (one flag per shown row); both always have the
// same length.
void CamerasModel::refilter() {
  shown_.clear();
  matched_.clear();
  shown_.reserve(all_.size());
  matched_.reserve(all_.size());
  // A camera that matches shows with all its presets; else it shows for the presets that do.
  for (std::size_t i = 0; i < all_.size();) {
    // The group of camera i ends at the next row whose preset is 0, which is the next camera.
    std::size_t end = i + 1;
    while (end < all_.size() && all_[end].preset != 0) {
      ++end;
    }
    // An empty filter matches every camera, so everything shows and every row counts as matched.
    const bool cameraMatches = filter_.isEmpty() || all_[i].folded.contains(filter_);
    const std::size_t before = shown_.size();
    // The camera row is added first and taken back below when neither it nor any of its presets
    // matched.
    shown_.push_back(static_cast<int>(i));
    matched_.push_back(cameraMatches);
    for (std::size_t p = i + 1; p < end; ++p) {
      const bool matches = all_[p].folded.contains(filter_);
      if (cameraMatches || matches) {
        shown_.push_back(static_cast<int>(p));
        // A preset shown only because its camera matched is not marked as matched. For example,
        // with filter "door", a camera "Gate" with presets "Door" and "Pan" shows the camera row
        // unmarked, "Door" marked, and "Pan" hidden.
        matched_.push_back(matches || filter_.isEmpty());
      }
    }
    // Only the camera row was added and it did not match, so the whole group stays hidden.
    if (!cameraMatches && shown_.size() == before + 1) {
      shown_.pop_back();
      matched_.pop_back();
    }
    i = end;
  }
}

// A flat list: only the invisible root has rows.
int CamerasModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

// Camera rows get the live position text appended and a bold font; preset rows show their stored
// line as it is.
QVariant CamerasModel::data(const QModelIndex& index, int role) const {
  const Row* row = rowAt(index.row());
  if (row == nullptr) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    // positionText_ is checked before the call, so a model without the callback shows only the
    // stored text.
    const QString where =
        row->preset == 0 && positionText_ ? positionText_(row->camera) : QString();
    return where.isEmpty() ? row->text : row->text + QStringLiteral("   ") + where;
  }
  if (role == Qt::FontRole && row->preset == 0) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  return {};
}

// Only the camera row shows a position, so only that row is repainted; when the filter hides it,
// nothing is emitted.
void CamerasModel::positionChanged(const CameraKey& camera) {
  const int row = find(camera, 0);
  if (row >= 0) {
    emit dataChanged(index(row), index(row), {Qt::DisplayRole});
  }
}

// Maps a view row to all_ through shown_. Returns nullptr for -1 or any row out of range; the
// pointer is good only until the next setBook or setFilter.
const CamerasModel::Row* CamerasModel::rowAt(int row) const {
  if (row < 0 || row >= static_cast<int>(shown_.size())) {
    return nullptr;
  }
  return &all_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])];
}

// Linear search over the shown rows; preset 0 finds the camera row. Returns -1 when the row is
// hidden by the filter.
int CamerasModel::find(const CameraKey& camera, int preset) const {
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const Row& r = all_[static_cast<std::size_t>(shown_[i])];
    if (r.camera == camera && r.preset == preset) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Used by Enter in the filter box, so a camera row shown only as context for its matching presets
// is skipped; -1 when nothing matched.
int CamerasModel::firstMatch() const {
  for (std::size_t i = 0; i < matched_.size(); ++i) {
    if (matched_[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Qt::Window makes this a top-level window that still has a parent. All widgets are children, so
// Qt deletes them with the window.
CamerasWindow::CamerasWindow(CamerasPanel& panel, QWidget* parent)
    : QWidget(parent, Qt::Window), panel_(panel) {
  setObjectName(QStringLiteral("Cameras"));
  setWindowTitle(QStringLiteral("Cameras"));
  auto* layout = new QVBoxLayout(this);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->setPlaceholderText(QStringLiteral("Filter by name or number"));
  filter_->setClearButtonEnabled(true);
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("list"));
  list_->setModel(&model_);
  list_->setUniformItemSizes(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("note"));
  note_->setWordWrap(true);
  position_ = new QLabel(this);
  position_->setObjectName(QStringLiteral("position"));
  position_->setWordWrap(true);
  auto* ask = new QPushButton(QStringLiteral("Ask position"), this);
  ask->setObjectName(QStringLiteral("askPosition"));
  ask->setToolTip(QStringLiteral("Ask the camera where it points now (Ctrl+R)"));
  auto* go = new QPushButton(QStringLiteral("Go to..."), this);
  go->setObjectName(QStringLiteral("goTo"));
  go->setToolTip(QStringLiteral("Send the camera to a pan, tilt and zoom (Ctrl+G)"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ask);
  buttons->addWidget(go);
  buttons->addStretch(1);
  layout->addWidget(filter_);
  layout->addWidget(list_, 1);
  layout->addWidget(position_);
  layout->addLayout(buttons);
  layout->addWidget(note_);
  // Position text is computed against now and the panel's answer window, so each repaint of a
  // camera row shows a current age.
  model_.setPositionText([this](const CameraKey& camera) {
    return QString::fromStdString(positionText(
        panel_.position(camera), std::chrono::steady_clock::now(), panel_.answerWindow()));
  });
  ages_.setInterval(kAgesEvery);
  // The selected camera's label and its row are recomputed on each tick even without new answers,
  // so the shown ages advance.
  connect(&ages_, &QTimer::timeout, this, [this] {
    guard([this] {
      showPosition();
      model_.positionChanged(panel_.selectedCamera());
    });
  });
  connect(ask, &QPushButton::clicked, this, [this] { guard([this] { askPosition(); }); });
  connect(go, &QPushButton::clicked, this, [this] { guard([this] { goToPosition(); }); });
  auto* askKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  connect(askKey, &QShortcut::activated, this, [this] { guard([this] { askPosition(); }); });
  auto* goKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  connect(goKey, &QShortcut::activated, this, [this] { guard([this] { goToPosition(); }); });
  resize(360, 420);

  // Both widgets get the property and this window as event filter; eventFilter then handles Enter,
  // the arrows and Delete on them.
  for (QWidget* w : {static_cast<QWidget*>(filter_), static_cast<QWidget*>(list_)}) {
    w->setProperty(kKeepsKeys, true);
    w->installEventFilter(this);
  }

  connect(filter_, &QLineEdit::textChanged, this,
          [this](const QString& text) { guard([&] { model_.setFilter(text); }); });
  connect(list_, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { guard([&] { activateRow(index.row()); }); });
  connect(list_, &QListView::customContextMenuRequested, this,
          [this](const QPoint& at) { guard([&] { showMenu(at); }); });
  auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  connect(save, &QShortcut::activated, this, [this] { guard([this] { saveAsPreset(); }); });
  // F2 and Escape both return keyboard focus to the panel.
  auto* back = new QShortcut(QKeySequence(Qt::Key_F2), this);
  connect(back, &QShortcut::activated, this, [this] { guard([this] { panel_.focusPanel(); }); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { guard([this] { panel_.focusPanel(); }); });
}

// A hidden window refreshes through showEvent; a visible one refreshes here, so either way the
// list is reloaded once. The filter is focused with its text selected, so typing replaces the
// previous filter.
void CamerasWindow::open() {
  if (!isVisible()) {
    show();
  } else {
    refresh();
  }
  raise();
  activateWindow();
  filter_->setFocus(Qt::ShortcutFocusReason);
  filter_->selectAll();
}

// The timer is started outside guard, so it runs even when the refresh failed.
void CamerasWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  guard([this] {
    refresh();
    showPosition();
  });
  ages_.start();
}

// Stopping the timer keeps a hidden window from redrawing every second.
void CamerasWindow::hideEvent(QHideEvent* event) {
  ages_.stop();
  QWidget::hideEvent(event);
}

// Any camera's row is repainted; the label below the list follows only the selected camera.
void CamerasWindow::positionChanged(const CameraKey& camera) {
  model_.positionChanged(camera);
  if (panel_.selectedCamera() == camera) {
    showPosition();
  }
}

// An empty text from positionText is shown as the camera not being set to answer position
// questions.
void CamerasWindow::showPosition() {
  const CameraKey camera = panel_.selectedCamera();
  const std::string text = positionText(panel_.position(camera), std::chrono::steady_clock::now(),
                                        panel_.answerWindow());
  position_->setText(
      text.empty()
          ? QStringLiteral("%1 is not set to answer position questions.").arg(camera.text())
          : QStringLiteral("%1: %2").arg(camera.text(), QString::fromStdString(text)));
}

// A camera in the Off state is not asked at all; the note only confirms that the question went
// out.
void CamerasWindow::askPosition() {
  const CameraKey camera = panel_.selectedCamera();
  if (panel_.position(camera).state == PositionState::Off) {
    note(QStringLiteral("%1 is not set to answer position questions.").arg(camera.text()));
    return;
  }
  panel_.askPosition(camera);
  note(QStringLiteral("Asked %1 where it points.").arg(camera.text()));
}

// Modal dialog seeded with the last reported position. Pan wraps within 0 to 359.99 degrees, tilt
// runs from -90 to 90, zoom from 0 to 100 percent. The zoom value is always passed to goTo; the
// checkbox says whether to use it.
void CamerasWindow::goToPosition() {
  const CameraKey camera = panel_.selectedCamera();
  const PositionView view = panel_.position(camera);
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("goToDialog"));
  dialog.setWindowTitle(QStringLiteral("Go to"));
  auto* form = new QFormLayout(&dialog);
  // Each spin box is a child of the dialog, so all of them are deleted when the dialog leaves
  // scope.
  const auto box = [&dialog](const char* name, double low, double high, int decimals) {
    auto* b = new QDoubleSpinBox(&dialog);
    b->setObjectName(QString::fromLatin1(name));
    b->setRange(low, high);
    b->setDecimals(decimals);
    return b;
  };
  auto* pan = box("pan", 0, 359.99, 2);
  pan->setWrapping(true);
  pan->setSuffix(QStringLiteral("°"));
  auto* tilt = box("tilt", -90, 90, 2);
  tilt->setSuffix(QStringLiteral("° up"));
  auto* zoom = box("zoom", 0, 100, 1);
  zoom->setSuffix(QStringLiteral(" %"));
  auto* withZoom = new QCheckBox(QStringLiteral("Zoom too"), &dialog);
  withZoom->setObjectName(QStringLiteral("withZoom"));
  // Where the camera last said it was, as the start.
  if (view.pan) {
    pan->setValue(panDegrees(view.pan->raw, view.setup));
  }
  if (view.tilt) {
    tilt->setValue(tiltDegrees(view.tilt->raw, view.setup));
  }
  if (view.zoom) {
    zoom->setValue(zoomPercent(view.zoom->raw));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(new QLabel(QStringLiteral("Camera %1").arg(camera.text()), &dialog));
  form->addRow(QStringLiteral("Pan:"), pan);
  form->addRow(QStringLiteral("Tilt:"), tilt);
  form->addRow(withZoom, zoom);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  pan->setFocus();
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  const PresetPosition where{pan->value(), tilt->value(), zoom->value()};
  // Held, Overtaken and Capped all get the same note, saying that nothing was sent.
  switch (panel_.goTo(where, withZoom->isChecked())) {
    case MoveOutcome::Sent:
      note(QStringLiteral("%1 is going to pan %2°, tilt %3°.")
               .arg(camera.text())
               .arg(where.pan, 0, 'f', 2)
               .arg(where.tilt, 0, 'f', 2));
      return;
    case MoveOutcome::LinkDown:
      note(QStringLiteral("The line is down: the go-to did not reach %1.").arg(camera.text()));
      return;
    case MoveOutcome::Held:
    case MoveOutcome::Overtaken:
    case MoveOutcome::Capped:
      note(QStringLiteral("B01 and SL have no go-to frames: nothing was sent."));
      return;
  }
}

// Reloads the names file when it changed, then rebuilds the model and keeps the current row by its
// camera and preset, because row numbers change after a reset.
void CamerasWindow::refresh() {
  // A file changed meanwhile: what it refuses shows here, never in a box over a hold.
  if (panel_.names().reloadIfChanged()) {
    note(namesReport(panel_.names()));
  }
  // Taken before setBook, since the reset replaces all_ and would leave this pointer dangling.
  const CamerasModel::Row* at = model_.rowAt(currentRow());
  const std::optional<std::pair<CameraKey, int>> keep =
      at != nullptr ? std::optional(std::pair(at->camera, at->preset)) : std::nullopt;
  // The selected camera is passed as the extra key, so it is always listed.
  model_.setBook(panel_.names().book(), panel_.selectedCamera());
  if (keep) {
    const int row = model_.find(keep->first, keep->second);
    if (row >= 0) {
      list_->setCurrentIndex(model_.index(row));
    }
  }
}

// -1 when nothing is current; rowAt turns that into nullptr.
int CamerasWindow::currentRow() const {
  const QModelIndex index = list_->currentIndex();
  return index.isValid() ? index.row() : -1;
}

// Only key presses on the filter box and the list are handled; returning true stops the key there.
bool CamerasWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) {
    return QWidget::eventFilter(watched, event);
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (watched == filter_) {
    if (enter) {
      // Enter in the filter activates the first matched row, not the first shown one; with no
      // match, activateRow gets -1 and does nothing.
      guard([this] { activateRow(model_.firstMatch()); });
      return true;
    }
    // Down moves focus into a non-empty list and selects its first row.
    if (key->key() == Qt::Key_Down && model_.rowCount() > 0) {
      list_->setFocus(Qt::TabFocusReason);
      list_->setCurrentIndex(model_.index(0));
      return true;
    }
  } else if (watched == list_) {
    if (enter) {
      guard([this] { activateRow(currentRow()); });
      return true;
    }
    // Up on the top row, or with no current row, returns focus to the filter box.
    if (key->key() == Qt::Key_Up && currentRow() <= 0) {
      filter_->setFocus(Qt::TabFocusReason);
      return true;
    }
    // Delete is passed on to clearRow, which ignores camera rows.
    if (key->key() == Qt::Key_Delete) {
      guard([this] { clearRow(currentRow()); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// chooseCamera is called only for a different camera, so activating the current camera sends
// nothing.
void CamerasWindow::choose(const CameraKey& camera) {
  if (!(panel_.selectedCamera() == camera)) {
    panel_.chooseCamera(camera);
  }
}

// The row is copied because the deferred call below must not hold a pointer into all_, which a
// later setBook replaces.
void CamerasWindow::activateRow(int row) {
  const CamerasModel::Row* r = model_.rowAt(row);
  if (r == nullptr) {
    return;
  }
  const CamerasModel::Row chosen = *r;
  choose(chosen.camera);
  if (chosen.preset == 0) {
    note(QStringLiteral("%1 chosen.").arg(chosen.camera.text()));
    return;
  }
  const QString what = presetWord(chosen.preset);
  // The preset is called only once the port is ready and the same camera is still chosen.
  whenReady(chosen.camera, what, [this, chosen, what] {
    if (panel_.presetFrame(PresetAction::Call, chosen.preset) == MoveOutcome::LinkDown) {
      note(notSent(what, chosen.camera));
      return;
    }
    // With an empty reserved note, trimmed removes the space left after "called.".
    note(panel_.sendsPresets()
             ? QStringLiteral("Preset %1 called. %2")
                   .arg(chosen.preset)
                   .arg(reservedPresetNote(chosen.preset))
                   .trimmed()
             : QStringLiteral("B01 and SL have no preset frames: nothing was sent."));
  });
}

// The note appears only while the port is still opening. The callback holds the window through a
// QPointer, so a window deleted meanwhile gets nothing, and a camera chosen away meanwhile gets
// nothing either.
void CamerasWindow::whenReady(const CameraKey& camera, const QString& what,
                              std::function<void()> act) {
  if (panel_.portPending()) {
    note(QStringLiteral("%1 waits for %2 to open.").arg(what, camera.portName()));
  }
  panel_.whenPortReady([self = QPointer(this), camera, what, act = std::move(act)](bool opened) {
    if (self == nullptr) {
      return;
    }
    if (!opened) {
      self->note(QStringLiteral("%1 not sent: %2 did not open.").arg(what, camera.portName()));
    } else if (!(self->panel_.selectedCamera() == camera)) {
      self->note(QStringLiteral("%1 not sent: %2 is no longer chosen.").arg(what, camera.text()));
    } else {
      act();
    }
  });
}

// Lowest preset number from 1 to 255 not yet named for the selected camera; 1 when the camera has
// no entry, and also 1 when all 255 are taken.
int CamerasWindow::firstFreeNumber() const {
  const CameraEntry* entry = panel_.names().entry(panel_.selectedCamera());
  for (int n = 1; n <= kMaxPreset; ++n) {
    if (entry == nullptr || !entry->presets.contains(n)) {
      return n;
    }
  }
  return 1;
}

// After the dialog, the name is checked, the dialog's camera is chosen again and, once the port is
// ready, the preset is either stored as a position by the panel or set on the camera and then
// named.
void CamerasWindow::saveAsPreset() {
  const CameraKey camera = panel_.selectedCamera();
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("savePreset"));
  dialog.setWindowTitle(QStringLiteral("Save position as preset"));
  auto* form = new QFormLayout(&dialog);
  auto* number = new QSpinBox(&dialog);
  number->setObjectName(QStringLiteral("number"));
  number->setRange(1, kMaxPreset);
  number->setValue(firstFreeNumber());
  auto* name = new QLineEdit(&dialog);
  name->setObjectName(QStringLiteral("name"));
  name->setMaxLength(kMaxNameLength);
  auto* reserved = new QLabel(&dialog);
  reserved->setObjectName(QStringLiteral("reserved"));
  reserved->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(new QLabel(QStringLiteral("Camera %1").arg(camera.text()), &dialog));
  form->addRow(QStringLiteral("Number:"), number);
  form->addRow(QStringLiteral("Name:"), name);
  form->addRow(reserved);
  form->addRow(buttons);
  // Recomputed whenever the number changes. For example, with preset 33 already named "Flip", it
  // reads "Replaces "Flip". Many cameras use preset 33 for flip (turns the camera 180°)."
  const auto showNote = [number, reserved, this, camera] {
    const CameraEntry* entry = panel_.names().entry(camera);
    QString text = reservedPresetNote(number->value());
    if (entry != nullptr && entry->presets.contains(number->value())) {
      text = QStringLiteral("Replaces \"%1\". %2").arg(entry->presets.at(number->value()), text);
    }
    reserved->setText(text.trimmed());
  };
  showNote();
  connect(number, &QSpinBox::valueChanged, &dialog, showNote);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  name->setFocus();
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  // The name is checked only after the dialog closes; the throw ends the save before anything is
  // sent.
  if (const auto problem = nameProblem(name->text())) {
    throw std::runtime_error(("The preset was not saved: " + *problem).toStdString());
  }
  const int n = number->value();
  const QString text = name->text();
  // The camera the dialog named, chosen again: the selection may have changed while it was open
  // (a remote client, the controller). A camera that cannot be chosen now gets nothing.
  try {
    // The note says which preset was lost, and the exception is thrown again so it still reaches
    // guard.
    choose(camera);
  } catch (const std::exception&) {
    note(QStringLiteral("Preset %1 was not saved: %2 could not be chosen.")
             .arg(n)
             .arg(camera.text()));
    throw;
  }
  // chooseCamera can return without making the camera selected; nothing is sent to another camera.
  if (!(panel_.selectedCamera() == camera)) {
    throw std::runtime_error(QStringLiteral("Preset %1 was not saved: %2 can no longer be chosen")
                                 .arg(n)
                                 .arg(camera.text())
                                 .toStdString());
  }
  whenReady(camera, presetWord(n), [this, camera, n, text] {
    if (!panel_.sendsPresets()) {
      note(QStringLiteral("B01 and SL have no preset frames: nothing was sent or saved."));
      return;
    }
    // True means the panel stores this preset as a position itself, so no Set frame goes to the
    // camera.
    if (savePositionPreset(camera, n, text)) {
      return;
    }
    // Only LinkDown stops here; every other outcome goes on to save the name.
    if (panel_.presetFrame(PresetAction::Set, n) == MoveOutcome::LinkDown) {
      note(notSent(presetWord(n), camera) + QStringLiteral(" Its name was not saved."));
      return;
    }
    // On success, the new preset's row becomes the current one.
    save([camera, n, text](CameraNames& names) { return names.setPresetName(camera, n, text); },
         QStringLiteral("Preset %1 was set on the camera, but its name was not saved").arg(n),
         [this, camera, n] {
           const int row = model_.find(camera, n);
           if (row >= 0) {
             list_->setCurrentIndex(model_.index(row));
           }
         });
  });
}

// Returns true when the panel took the preset as a position. finished is shared with the callback
// because the callback may run before savePresetPosition returns; then the "Reading" note is
// skipped so it does not overwrite the callback's result.
bool CamerasWindow::savePositionPreset(const CameraKey& camera, int n, const QString& text) {
  // A camera that keeps its presets as positions is asked where it points; nothing goes to its
  // own preset memory.
  QPointer<CamerasWindow> self(this);
  auto finished = std::make_shared<bool>(false);
  const bool kept = panel_.savePresetPosition(
      camera, n, text, [self, camera, n, finished](bool /*saved*/, const QString& note) {
        *finished = true;
        if (!self) {
          return;
        }
        // Refreshed first, so the new preset row exists before find looks for it.
        self->refresh();
        const int row = self->model_.find(camera, n);
        if (row >= 0) {
          self->list_->setCurrentIndex(self->model_.index(row));
        }
        self->note(note);
      });
  if (kept && !*finished) {
    note(QStringLiteral("Reading the position of %1...").arg(camera.text()));
  }
  return kept;
}

// Preset 0 renames the camera itself, any other number that preset. The row is copied before the
// dialog's event loop runs, because a refresh meanwhile would replace all_.
void CamerasWindow::renameRow(int row) {
  const CamerasModel::Row* r = model_.rowAt(row);
  if (r == nullptr) {
    return;
  }
  const CamerasModel::Row chosen = *r;
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("rename"));
  dialog.setWindowTitle(QStringLiteral("Rename"));
  dialog.setLabelText(chosen.preset == 0
                          ? QStringLiteral("Name of camera %1:").arg(chosen.camera.text())
                          : QStringLiteral("Name of preset %1:").arg(chosen.preset));
  dialog.setTextValue(chosen.name);
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  const QString text = dialog.textValue();
  save([chosen, text](CameraNames& names) {
    return chosen.preset == 0 ? names.setCameraName(chosen.camera, text)
                              : names.setPresetName(chosen.camera, chosen.preset, text);
  });
}

// Camera rows and presets from the site's file are refused. After a confirmation, the camera is
// chosen and, once ready, sent a Clear frame; the name is removed only when the frame did not fail
// with LinkDown.
void CamerasWindow::clearRow(int row) {
  const CamerasModel::Row* r = model_.rowAt(row);
  if (r == nullptr || r->preset == 0) {
    return;
  }
  const CamerasModel::Row chosen = *r;
  if (panel_.names().fromSystem(chosen.camera, chosen.preset)) {
    note(QStringLiteral("Preset %1 comes from the site's file: it can be renamed, not removed.")
             .arg(chosen.preset));
    return;
  }
  if (!askConfirmation(QStringLiteral("Clear preset %1 \"%2\" of %3? The camera forgets the "
                                      "position.")
                           .arg(chosen.preset)
                           .arg(chosen.name, chosen.camera.text()))) {
    return;
  }
  choose(chosen.camera);
  const QString what = presetWord(chosen.preset);
  whenReady(chosen.camera, what, [this, chosen, what] {
    if (!panel_.sendsPresets()) {
      note(QStringLiteral("B01 and SL have no preset frames: nothing was sent or removed."));
      return;
    }
    if (panel_.presetFrame(PresetAction::Clear, chosen.preset) == MoveOutcome::LinkDown) {
      note(notSent(what, chosen.camera) + QStringLiteral(" Its name was kept."));
      return;
    }
    save([chosen](CameraNames& names) { return names.removePreset(chosen.camera, chosen.preset); },
         QStringLiteral("Preset %1 was cleared on the camera, but its name was not removed")
             .arg(chosen.preset));
  });
}

// Runs change through saver_. The callback refreshes first, so the list shows the file as it is
// whatever the result; on failure it throws the result text, prefixed by after when that is given.
// On success it clears the note and runs then.
void CamerasWindow::save(NamesSaver::Change change, const QString& after,
                         std::function<void()> then) {
  saver_.save(panel_.names(), std::move(change),
              [this, after, then = std::move(then)](const NamesResult& result) {
                refresh();
                if (!result.ok()) {
                  const QString text =
                      after.isEmpty() ? result.text : after + QStringLiteral(": ") + result.text;
                  throw std::runtime_error(text.toStdString());
                }
                // Clears any earlier "Saving" note.
                note({});
                if (then) {
                  then();
                }
              });
  // waiting() true means the save is queued behind another panel's save; the result still arrives
  // through the callback.
  if (saver_.waiting()) {
    note(QStringLiteral("Saving: another panel is saving the names; trying again."));
  }
}

void CamerasWindow::note(const QString& text) {
  note_->setText(text);
}

// A right-clicked row becomes current. Space below the rows offers only saving a preset, and Clear
// is disabled for presets from the site's file.
void CamerasWindow::showMenu(const QPoint& at) {
  const QModelIndex index = list_->indexAt(at);
  if (index.isValid()) {
    list_->setCurrentIndex(index);
  }
  const int row = index.isValid() ? index.row() : -1;
  const CamerasModel::Row* r = model_.rowAt(row);
  QMenu menu(this);
  if (r != nullptr) {
    menu.addAction(r->preset == 0 ? QStringLiteral("Choose camera") : QStringLiteral("Call preset"),
                   [this, row] { guard([&] { activateRow(row); }); });
  }
  QAction* save = menu.addAction(QStringLiteral("Save position as preset..."),
                                 [this] { guard([this] { saveAsPreset(); }); });
  // Shows Ctrl+S next to the entry; the window's own QShortcut is what handles the key.
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  if (r != nullptr) {
    menu.addAction(QStringLiteral("Rename..."), [this, row] { guard([&] { renameRow(row); }); });
    if (r->preset != 0) {
      QAction* clear = menu.addAction(QStringLiteral("Clear preset..."),
                                      [this, row] { guard([&] { clearRow(row); }); });
      clear->setEnabled(!panel_.names().fromSystem(r->camera, r->preset));
    }
  }
  // Blocks until an entry is picked or the menu is dismissed; the menu is deleted when it leaves
  // scope.
  menu.exec(list_->viewport()->mapToGlobal(at));
}
