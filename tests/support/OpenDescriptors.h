#pragma once

// The descriptors this process holds on a file, read from /proc/self/fd: a line left open
// after a loss shows here whatever else it does or does not do.
#include <unistd.h>

#include <QDir>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

inline std::vector<int> descriptorsOn(const std::string& path,
                                      const std::vector<int>& except = {}) {
  std::vector<int> found;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    const int fd = name.toInt();
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + name.toStdString();
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) {
      continue;
    }
    // A node removed meanwhile reads as "<path> (deleted)".
    const std::string text(target, static_cast<std::size_t>(n));
    const bool match = text == path || text == path + " (deleted)";
    if (match && std::find(except.begin(), except.end(), fd) == except.end()) {
      found.push_back(fd);
    }
  }
  return found;
}
