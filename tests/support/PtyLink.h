#pragma once

// A name of the test's own for a pseudo-terminal, as /dev/serial/by-id/... names an adapter: a
// symlink in a private folder. A lost port is watched for in the folder of its name, so a test
// that loses a pty through this name never reopens a pty number that another process took
// after the loss.
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "support/Pty.h"

class PtyLink {
 public:
  explicit PtyLink(const PtyPair& pty) : path_(dir_.filePath(QStringLiteral("usb-camera-port0"))) {
    point(pty);
  }

  const QString& path() const { return path_; }
  bool valid() const { return dir_.isValid() && QFileInfo(path_).isSymLink(); }

  // Makes the name lead to `pty`, in place of whatever it led to.
  void point(const PtyPair& pty) {
    remove();
    QFile::link(QString::fromStdString(pty.slavePath()), path_);
  }
  void remove() { QFile::remove(path_); }

 private:
  QTemporaryDir dir_;
  QString path_;
};
