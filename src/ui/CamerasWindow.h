#pragma once

#include <QAbstractListModel>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "command/CameraPosition.h"
#include "command/CommandSet.h"
#include "command/MoveSource.h"
#include "platform/CameraNames.h"
#include "platform/NamesSaver.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// What the Cameras window does to the panel. The panel's own lists stay the one place the
// selection lives; the window only asks the panel to choose.
class CamerasPanel {
 public:
  virtual ~CamerasPanel() = default;
  // The camera the panel's port and address lists show now.
  virtual CameraKey selectedCamera() const = 0;
  // Sets the port and address lists as choosing them does; false, with the reason thrown as
  // an exception for the error box, is not used: a port the list lacks throws.
  virtual void chooseCamera(const CameraKey& camera) = 0;
  // Whether the protocol selected frames presets (B01 and SL send nothing).
  virtual bool sendsPresets() const = 0;
  // The preset frame with `number` for the camera selected, through the owner of motion; what
  // it did (LinkDown: not written).
  virtual MoveOutcome presetFrame(PresetAction action, int number) = 0;
  // Whether the port selected is a network line still opening in place of the one in use.
  virtual bool portPending() const = 0;
  // Runs `then` once the port selected is the line in use: now when it is, else when the new
  // line is up (true) or failed to open (false).
  virtual void whenPortReady(std::function<void(bool opened)> then) = 0;
  virtual CameraNames& names() = 0;
  virtual void focusPanel() = 0;
  // What the camera last said of its position, and the watch's answer window.
  virtual PositionView position(const CameraKey& camera) const = 0;
  virtual std::chrono::milliseconds answerWindow() const = 0;
  // Asks the camera selected now (clears a "no answer").
  virtual void askPosition(const CameraKey& camera) = 0;
  // The camera selected goes to `where` (pan, tilt up positive, zoom) as the window's move.
  virtual MoveOutcome goTo(const PresetPosition& where, bool withZoom) = 0;
  // Presets kept as positions: saves preset `number` with the position the camera reports now;
  // false when the camera keeps its presets itself. `done` tells how it ended.
  virtual bool savePresetPosition(const CameraKey& camera, int number, const QString& name,
                                  std::function<void(bool saved, const QString& note)> done) = 0;
};

// The cameras and their presets, one row each, the presets below their camera; `filter`
// narrows it to the rows whose text holds it (case-insensitive).
class CamerasModel : public QAbstractListModel {
 public:
  struct Row {
    CameraKey camera;
    int preset = 0;  // 0: the camera's own row
    QString name;
    QString text;    // what is shown
    QString folded;  // what the filter matches, case-folded
  };

  explicit CamerasModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // Every camera of `book` and `extra` (the camera selected, which may have no name yet).
  void setBook(const CameraBook& book, const std::optional<CameraKey>& extra);
  void setFilter(const QString& filter);
  // The position shown after a camera's own row (empty: none).
  void setPositionText(std::function<QString(const CameraKey&)> text) {
    positionText_ = std::move(text);
  }
  // The camera's row shows its position again.
  void positionChanged(const CameraKey& camera);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const Row* rowAt(int row) const;
  // The row shown for `camera` and `preset`, or -1.
  int find(const CameraKey& camera, int preset) const;
  // The first row shown that the filter matches (a camera can show only for its presets), or -1.
  int firstMatch() const;

 private:
  void refilter();

  std::vector<Row> all_;
  std::vector<int> shown_;     // indexes into all_
  std::vector<bool> matched_;  // for each row shown: the filter matches it
  QString filter_;
  std::function<QString(const CameraKey&)> positionText_;
};

// Numbers many Pelco cameras take for their own functions; shown as a note, never refused.
QString reservedPresetNote(int number);

// The Cameras window: a filter box over the list of cameras and their presets. Keyboard first:
// typing narrows, Enter acts on the first row shown (a camera is chosen, a preset is called),
// Down and Up move in the list, Esc or F2 returns to the panel, Ctrl+S saves the position.
class CamerasWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CamerasWindow(CamerasPanel& panel, QWidget* parent = nullptr);

  // Shows or raises the window with the focus in the filter; the names are read the first
  // time and again when a file changed.
  void open();
  // Reads the book again into the list, keeping the row the cursor is on when it can.
  void refresh();

  void activateRow(int row);  // Enter, double-click
  void saveAsPreset();        // Ctrl+S: asks for the number and the name
  void renameRow(int row);    // a camera's or a preset's stored name
  void clearRow(int row);     // the clear frame and the name, after a confirmation
  void goToPosition();        // Ctrl+G: asks for pan, tilt and zoom and sends the camera there
  void askPosition();         // Ctrl+R: asks the camera selected where it points now
  // A value of `camera` arrived or its state changed: shown within the same turn of the loop.
  void positionChanged(const CameraKey& camera);
  // A note for the operator below the list (a go-to not reached, a preset's fallback).
  void tell(const QString& text) { note(text); }
  QLabel* positionLabel() const { return position_; }

  QLineEdit* filterBox() const { return filter_; }
  QListView* list() const { return list_; }
  CamerasModel& model() { return model_; }

  // The lowest number the camera selected has no name for (1 when all have).
  int firstFreeNumber() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int currentRow() const;
  void choose(const CameraKey& camera);
  // Runs `act` once `camera`'s port is the line in use; if it does not open, or another camera
  // is chosen meanwhile, nothing is sent and the note says so. `what` names the action.
  void whenReady(const CameraKey& camera, const QString& what, std::function<void()> act);
  // Saves a change of the names without waiting for another panel's lock; when it lands, a
  // failure goes to the error box (after `after` when a frame already went), and the list is
  // read again. `then` runs once it is saved.
  void save(NamesSaver::Change change, const QString& after = {}, std::function<void()> then = {});
  void showMenu(const QPoint& at);
  void note(const QString& text);

  CamerasPanel& panel_;
  CamerasModel model_;
  QLineEdit* filter_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* note_ = nullptr;
  NamesSaver saver_{this};
  QLabel* position_ = nullptr;
  QTimer ages_;  // the ages shown grow while nothing arrives
  void showPosition();
  // A preset kept as a position saved with what the camera says now; false when the camera
  // keeps its presets itself.
  bool savePositionPreset(const CameraKey& camera, int n, const QString& text);
};
