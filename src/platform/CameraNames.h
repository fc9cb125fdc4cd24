#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "command/CameraPosition.h"

// Names of cameras and presets, kept in `cameras.conf` beside `kelvarin.conf`. A Pelco camera
// stores positions but no names, so the panel keeps them: a system file the installer writes
// (read only) and the user's own, which wins key by key and is the only file written.
//
//   [COM1.1]            a camera: its port and its address 1..255
//   Name=Gate           any text up to 64 characters, no line break or control character
//   Preset3=Front door  PresetN, N 1..255
//   Protocol=Pelco-D    the protocol list's name (any case), applied when the camera is chosen
//   Baud=2400           the rate list's value (1200, 2400, 4800, 9600), the same
//   Position=yes        it answers position questions: yes (Pelco D), pelco-p (the D codes in
//                       P frames), no (the default)
//   TiltUp=negative     it counts tilt the other way (positive is the default)
//   PanOffset=-12.5     degrees added to its pan, -360 to 360, a decimal point
//   Presets=positions   presets kept as positions rather than its own numbers (the default)
//   Preset3Position=123.45,-10,37.5   pan 0 to below 360, tilt -90 to 90 (up positive), zoom
//                       0 to 100 (% of the range)
//
// Lines starting with ';' or '#' are comments. A line that breaks these rules is refused with
// the file, the line and why; a user file with a refused line is never written over.

// A camera: a port name of the port list ("COM1") and an address 1..255. Ordered by the
// port's number, then the address.
struct CameraKey {
  int port = 1;  // COMn's n
  int address = 1;
  QString portName() const { return QStringLiteral("COM%1").arg(port); }
  QString text() const { return QStringLiteral("COM%1.%2").arg(port).arg(address); }
  friend bool operator<(const CameraKey& a, const CameraKey& b) {
    return a.port != b.port ? a.port < b.port : a.address < b.address;
  }
  friend bool operator==(const CameraKey&, const CameraKey&) = default;
};

// A preset kept as a position (`Presets=positions`), in the operator's units: pan degrees,
// tilt degrees up positive, zoom % of the range.
struct PresetPosition {
  double pan = 0;
  double tilt = 0;
  double zoom = 0;
  friend bool operator==(const PresetPosition&, const PresetPosition&) = default;
};

// Which of the position keys a file gave: a user's `Position=no` overrides a system file's
// `yes`, and the writer writes back exactly the keys it read.
enum PositionKey : std::uint8_t {
  kPositionModeKey = 1,
  kTiltUpKey = 2,
  kPanOffsetKey = 4,
  kPresetsKey = 8,
};

struct CameraEntry {
  QString name;                    // empty: the camera has none
  std::map<int, QString> presets;  // number 1..255 -> name
  // The site's facts about the camera, applied when it is chosen: the protocol list's index
  // (`Protocol=`) and the rate (`Baud=`); empty: the lists stay as they are.
  std::optional<int> protocol;
  std::optional<int> baud;
  PositionSetup position;                         // Position=, TiltUp=, PanOffset=, Presets=
  std::uint8_t positionKeys = 0;                  // PositionKey bits: which the file gave
  std::map<int, PresetPosition> presetPositions;  // presets kept as positions, by number
  // Whether the entry holds nothing at all, so the file need not name the camera.
  bool empty() const;
  friend bool operator==(const CameraEntry&, const CameraEntry&) = default;
};

using CameraBook = std::map<CameraKey, CameraEntry>;

inline constexpr int kMaxNameLength = 64;

// A line of a file that was not taken; line 0 is the file as a whole.
struct NameRefusal {
  QString file;
  int line = 0;
  QString why;
  QString text() const;  // "FILE line N: WHY"
};

struct ParsedNames {
  CameraBook book;
  std::vector<NameRefusal> refusals;
};

// What is wrong with `name` as a camera or preset name (after trimming), or nothing.
std::optional<QString> nameProblem(const QString& name);
// What is wrong with `position` as a preset kept as a position, or nothing.
std::optional<QString> presetPositionProblem(const PresetPosition& position);
// "COM1.1" -> key; nothing when it is not a port and an address 1..255.
std::optional<CameraKey> parseCameraKey(const QString& text);

// The file's text, parsed; `file` names it in the refusals.
ParsedNames parseCameraNames(const QByteArray& text, const QString& file);
// The file's text for `book`, sorted, each camera's name and facts before its presets; every
// key the parser takes is written back.
QByteArray writeCameraNames(const CameraBook& book);
// `lower` overridden by `higher` key by key: a camera's name and each of its facts, and each
// preset's name and position by number.
CameraBook mergeCameraNames(const CameraBook& lower, const CameraBook& higher);

// How a change of the names ended.
enum class NamesOutcome : std::uint8_t {
  Saved,     // written to the user's file and kept in memory
  Refused,   // the name itself is not allowed
  ReadOnly,  // the user's file could not be read or parsed: it is not written over
  Failed,    // the lock could not be had, or the write failed (full disk, read-only folder)
};
struct NamesResult {
  NamesOutcome outcome = NamesOutcome::Saved;
  QString text;  // why, for the error box; empty when saved
  bool ok() const { return outcome == NamesOutcome::Saved; }
};

// The names the panel reads and writes. Reading is explicit (load), so a panel without a
// cameras.conf reads nothing until the names are first wanted.
class CameraNames {
 public:
  struct Files {
    QString user;
    QStringList system;  // the highest priority first
  };
  // $XDG_CONFIG_HOME/kelvarin/cameras.conf and each $XDG_CONFIG_DIRS/kelvarin/cameras.conf.
  static Files standardFiles();

  explicit CameraNames(Files files);

  // Reads every file again. The refusals are kept for problems(); a user file that could not
  // be read or parsed makes the names read-only until a load finds it sound.
  void load();
  // Loads again when a file changed on disk since the last load (another panel's write).
  bool reloadIfChanged();

  const CameraBook& book() const { return merged_; }
  const CameraEntry* entry(const CameraKey& key) const;
  // What the last load refused, one text for each refusal.
  QStringList problems() const;
  bool writable() const { return readOnlyWhy_.isEmpty(); }
  const QString& readOnlyWhy() const { return readOnlyWhy_; }
  // Whether the system file names the camera (preset 0) or that preset: such an entry can be
  // renamed, not removed.
  bool fromSystem(const CameraKey& key, int preset = 0) const;
  const Files& files() const { return files_; }

  // Each writes the user's file: under its lock, the file is read again, the change is made on
  // what it holds now (so another panel's change meanwhile is kept), and the whole is written
  // to a temporary file renamed over it. On any failure the names in memory stay as they were.
  NamesResult setCameraName(const CameraKey& key, const QString& name);
  NamesResult setPresetName(const CameraKey& key, int number, const QString& name);
  // A preset kept as a position: its position, and its name unless `name` is empty (the name
  // it has stays).
  NamesResult setPresetPosition(const CameraKey& key, int number, const QString& name,
                                const PresetPosition& position);
  // Removes the user's name and position for the preset; what the system file gives stays.
  NamesResult removePreset(const CameraKey& key, int number);

  // Runs between the temporary file's write and its rename (a test's crash point).
  void setBeforeRename(std::function<void()> hook) { beforeRename_ = std::move(hook); }

 private:
  struct Stamp {
    qint64 size = -1;
    qint64 modified = -1;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  NamesResult change(const std::function<void(CameraBook&)>& edit);
  std::vector<Stamp> stamps() const;
  void remerge();

  Files files_;
  CameraBook system_;
  CameraBook user_;
  CameraBook merged_;
  std::vector<NameRefusal> refusals_;
  QString readOnlyWhy_;
  std::vector<Stamp> loadedStamps_;
  std::function<void()> beforeRename_;
};

class Settings;

// The [cameras] group of kelvarin.conf.
struct CamerasOptionsRead {
  bool showAtStart = false;  // ShowAtStart: the Cameras window opens beside the panel at login
  QStringList problems;      // one sentence per value refused; the default is used
};
// ShowAtStart is a switch (parseSwitch's words).
CamerasOptionsRead readCamerasOptions(const Settings& settings);
