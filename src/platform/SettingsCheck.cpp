/*
 * Scans settings files line by line, much as the INI reader splits them, and compares each group
 * header and key with the KnownGroup table. Anything unknown is collected as an UnknownSetting, in
 * file and line order. A close known name is offered as a suggestion, measured by an edit distance
 * that also counts a swap of neighbouring letters as one edit. settingsReport joins the
 * refused-value sentences and those records into one text. showSettingsReport prints that text
 * line by line to standard error and passes the whole of it to application::ShowException. During
 * a scan, the state is the current group and whether the previous line ended in a backslash.
 */
#include "platform/SettingsCheck.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"
#include "platform/Settings.h"

namespace {

// Edits (insertion, deletion, change, swap of neighbours) from one name to the other, letters
// compared without case: "CMO3" is one from "COM3", "deadzone" none from "DeadZone".
qsizetype editDistance(const QString& a, const QString& b) {
  const QString x = a.toLower();
  const QString y = b.toLower();
  // d[i][j] is the distance between the first i letters of x and the first j letters of y; the
  // answer is the bottom-right cell.
  std::vector<std::vector<qsizetype>> d(
      static_cast<std::size_t>(x.size() + 1),
      std::vector<qsizetype>(static_cast<std::size_t>(y.size() + 1)));
  // Turning i letters into none takes i deletions, and building j letters from none takes j
  // insertions.
  for (qsizetype i = 0; i <= x.size(); ++i) {
    d[static_cast<std::size_t>(i)][0] = i;
  }
  for (qsizetype j = 0; j <= y.size(); ++j) {
    d[0][static_cast<std::size_t>(j)] = j;
  }
  for (qsizetype i = 1; i <= x.size(); ++i) {
    for (qsizetype j = 1; j <= y.size(); ++j) {
      const auto ui = static_cast<std::size_t>(i);
      const auto uj = static_cast<std::size_t>(j);
      const qsizetype change = x[i - 1] == y[j - 1] ? 0 : 1;
      qsizetype best = std::min({d[ui - 1][uj] + 1, d[ui][uj - 1] + 1, d[ui - 1][uj - 1] + change});
      // This is the swap case. For "cmo3" against "com3" at i=3, j=3, "mo" matches "om", so
      // d[3][3] = d[1][1] + 1 = 1, and the equal "3" keeps the total at 1.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        best = std::min(best, d[ui - 2][uj - 2] + 1);
      }
      d[ui][uj] = best;
    }
  }
  return d[static_cast<std::size_t>(x.size())][static_cast<std::size_t>(y.size())];
}

// The closest known name, when it is close enough to be the one meant: a short name only when
// it differs in case alone, so that an unknown "C" is not taken for the pad's "A".
QString closest(const QString& name, const QStringList& known) {
  // A name of up to 2 letters allows 0 edits, up to 5 allows 1, and longer allows 2. bestDistance
  // starts one past the allowance, so a farther name is never taken; on a tie, the earlier known
  // name stays.
  const qsizetype allowed = name.size() <= 2 ? 0 : name.size() <= 5 ? 1 : 2;
  QString best;
  qsizetype bestDistance = allowed + 1;
  for (const QString& candidate : known) {
    // The lengths alone put a name this far apart; a long line is never worked through.
    if (std::abs(name.size() - candidate.size()) > allowed) {
      continue;
    }
    const qsizetype distance = editDistance(name, candidate);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// "COM5" has the shape of "COM1": another of the numbered keys, not a misspelling of one.
bool numberedLike(const QString& key, const QStringList& known) {
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  QString shape = key;
  // "COM5" becomes "COM". The comparison below strips the digits from a copy of each known key, so
  // "COM1" also gives "COM". A key without digits is unchanged and so is never numbered.
  shape.remove(digits);
  return shape != key && std::any_of(known.begin(), known.end(),
                                     [&](QString k) { return k.remove(digits) == shape; });
}

const KnownGroup* findGroup(const std::vector<KnownGroup>& known, const QString& name) {
  const auto it =
      std::find_if(known.begin(), known.end(), [&](const KnownGroup& g) { return g.name == name; });
  return it == known.end() ? nullptr : &*it;
}

QStringList groupNames(const std::vector<KnownGroup>& known) {
  QStringList names;
  for (const KnownGroup& g : known) {
    names << g.name;
  }
  return names;
}

void scanFile(const QString& file, const std::vector<KnownGroup>& known,
              std::vector<UnknownSetting>& found) {
  QFile in(file);
  // A missing or unreadable file adds nothing and is not itself reported.
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return;
  }
  QTextStream text(&in);
  QString group;
  const KnownGroup* current = nullptr;
  bool inGroup = false;
  bool continued = false;
  int number = 0;
  while (!text.atEnd()) {
    const QString line = text.readLine().trimmed();
    ++number;
    const bool wasContinued = continued;
    // The flag is taken from this line before it may be skipped. A run of lines each ending in "\"
    // therefore skips every line after the first, up to and including the first line without one.
    continued = line.endsWith(QLatin1Char('\\'));
    // Only ";" starts a comment: "#COM1=..." is a key named "#COM1" to the settings reader.
    if (wasContinued || line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
      continue;
    }
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      continued = false;
      // "[ Panel ]" gives "Panel"; findGroup then compares names exactly, case included.
      group = line.mid(1, line.size() - 2).trimmed();
      current = findGroup(known, group);
      inGroup = true;
      // An unknown group is reported once, with an empty key. current stays null, so the keys
      // under it fail the check below and are not listed.
      if (current == nullptr) {
        found.push_back(
            {file, number, group, QString(), closest(group, groupNames(known)), QString()});
      }
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // A line without "=" is treated as a key in its entirety.
    const QString key = (equals < 0 ? line : line.left(equals)).trimmed();
    const QString hashNote = key.startsWith(QLatin1Char('#'))
                                 ? QStringLiteral("\";\" starts a comment, \"#\" does not")
                                 : QString();
    // A key before the first header has no group and is reported with the "#" note at most.
    if (!inGroup) {
      found.push_back({file, number, QString(), key, QString(), hashNote});
    } else if (current != nullptr && !current->keys.contains(key)) {
      // A numbered look-alike is only recognised for groups that carry otherKeys wording. Such a
      // key, for example COM5, gets that wording and no suggestion. A "#" key gets its note
      // instead of a guess.
      const bool numbered = !current->otherKeys.isEmpty() && numberedLike(key, current->keys);
      const bool guess = !numbered && hashNote.isEmpty();
      found.push_back({file, number, group, key, guess ? closest(key, current->keys) : QString(),
                       hashNote.isEmpty() ? current->otherKeys : hashNote});
    }
  }
}

// A refused value already ending in "." is left as it is, so the report never gets a double
// period.
QString sentence(QString text) {
  if (!text.endsWith(QLatin1Char('.'))) {
    text += QLatin1Char('.');
  }
  return text;
}

}  // namespace

// The shape of the message follows from which fields are empty: no key means a group header, and
// no group means a key outside any group. Otherwise it is a key under a known group, where a
// suggestion is preferred over the note.
QString UnknownSetting::describe() const {
  QString text = QStringLiteral("%1 line %2: ").arg(Settings::shownName(file)).arg(line);
  if (key.isEmpty()) {
    text += QStringLiteral("[%1] is not a group of the panel's settings").arg(group);
    if (!suggestion.isEmpty()) {
      text += QStringLiteral(" (did you mean [%1]?)").arg(suggestion);
    }
  } else if (group.isEmpty()) {
    text += QStringLiteral("%1 is outside any group").arg(key);
    if (!note.isEmpty()) {
      text += QStringLiteral(" (%1)").arg(note);
    }
  } else {
    text += QStringLiteral("%1 under [%2] is not a setting of that group").arg(key, group);
    if (!suggestion.isEmpty()) {
      text += QStringLiteral(" (did you mean %1?)").arg(suggestion);
    } else if (!note.isEmpty()) {
      text += QStringLiteral(" (%1)").arg(note);
    }
  }
  return text + QLatin1Char('.');
}

std::vector<UnknownSetting> findUnknownSettings(const QStringList& files,
                                                const std::vector<KnownGroup>& known) {
  std::vector<UnknownSetting> found;
  for (const QString& file : files) {
    scanFile(file, known, found);
  }
  return found;
}

QString settingsReport(const QStringList& refusedValues,
                       const std::vector<UnknownSetting>& unknown) {
  QStringList lines;
  for (const QString& refused : refusedValues) {
    lines << sentence(refused);
  }
  if (!unknown.empty()) {
    // The empty entry becomes a blank line between the refused values and the unknown settings,
    // but only when both are present.
    if (!lines.isEmpty()) {
      lines << QString();
    }
    lines << QStringLiteral("The panel does not know these settings and ignores them:");
    for (const UnknownSetting& setting : unknown) {
      lines << setting.describe();
    }
  }
  return lines.join(QLatin1Char('\n'));
}

void showSettingsReport(const QStringList& refusedValues,
                        const std::vector<UnknownSetting>& unknown) {
  const QString report = settingsReport(refusedValues, unknown);
  if (report.isEmpty()) {
    return;
  }
  // SkipEmptyParts drops the blank separator on standard error; the box gets the full text, blank
  // line included.
  for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    std::fprintf(stderr, "kelvarin: %s\n", qPrintable(line));
  }
  std::fflush(stderr);
  application::ShowException(report.toStdString());
}
