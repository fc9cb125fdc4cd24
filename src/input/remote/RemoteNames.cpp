#include "input/remote/RemoteNames.h"

#include "input/remote/RemoteControl.h"

std::string percentEncode(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                       byte == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

namespace {

std::string encoded(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  return percentEncode(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace

std::string camerasLine(const CameraBook& book) {
  std::string out = "ok";
  for (const auto& [key, entry] : book) {
    if (entry.name.isEmpty() && entry.presets.empty()) {
      continue;
    }
    out += ' ' + key.text().toStdString() + ':' + encoded(entry.name) + ':';
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a false positive) on a
    // `const char* + std::string` that inserts before the string's start.
    const char* separator = "";
    for (const auto& [n, name] : entry.presets) {
      out += separator;
      out += std::to_string(n);
      out += '=';
      out += encoded(name);
      separator = ",";
    }
  }
  return out;
}

std::string cameraNameField(const CameraBook& book, const CameraKey& camera) {
  const auto it = book.find(camera);
  return " camera-name=" + (it == book.end() ? std::string() : encoded(it->second.name));
}

int presetNamed(const CameraEntry* entry, const QString& name) {
  if (entry == nullptr) {
    return 0;
  }
  for (const auto& [n, preset] : entry->presets) {
    if (preset.compare(name, Qt::CaseInsensitive) == 0) {
      return n;
    }
  }
  return 0;
}

// The commands that name presets, and the cameras line: RemoteControl's, kept here beside the
// wire format they speak.

void RemoteControl::setNames(RemoteNames names) {
  names_ = std::move(names);
}

std::string RemoteControl::nameField() const {
  if (!names_.names) {
    return " camera-name=";
  }
  return cameraNameField(names_.names().book(), names_.selected());
}

std::string RemoteControl::cameras() {
  if (!names_.names) {
    return "ok";
  }
  CameraNames& names = names_.names();
  names.reloadIfChanged();
  return camerasLine(names.book());
}

std::string RemoteControl::preset(const RemoteCommand& command) {
  const QString name =
      QString::fromUtf8(command.name.data(), static_cast<qsizetype>(command.name.size()));
  if (!names_.names) {
    if (!command.name.empty() && command.preset == PresetAction::Call) {
      return "error no preset " + percentEncode(command.name);
    }
    return remoteAnswer(
        motion_.SendPreset(command.preset, static_cast<std::uint8_t>(command.number)));
  }
  CameraNames& names = names_.names();
  const CameraKey camera = names_.selected();
  if (command.preset == PresetAction::Call && !command.name.empty()) {
    names.reloadIfChanged();
    const int n = presetNamed(names.entry(camera), name);
    if (n == 0) {
      return "error no preset " + percentEncode(command.name);
    }
    return remoteAnswer(motion_.SendPreset(PresetAction::Call, static_cast<std::uint8_t>(n)));
  }
  if (command.preset == PresetAction::Set && !command.name.empty()) {
    // The name is checked before the frame goes: a refused name sets nothing.
    if (const auto problem = nameProblem(name)) {
      return "error " + problem->toStdString();
    }
  }
  const MoveOutcome sent =
      motion_.SendPreset(command.preset, static_cast<std::uint8_t>(command.number));
  // A frame the camera never got sets and clears nothing: the names stay as they were.
  if (sent == MoveOutcome::LinkDown) {
    return remoteAnswer(sent);
  }
  // B01 and SL frame no preset, so there is no position to name or forget.
  if (!names_.sendsPresets()) {
    return "ok";
  }
  NamesResult stored;
  if (command.preset == PresetAction::Set && !command.name.empty()) {
    stored = names.setPresetName(camera, command.number, name);
  } else if (command.preset == PresetAction::Clear) {
    const CameraEntry* entry = names.entry(camera);
    if (entry != nullptr && entry->presets.contains(command.number)) {
      stored = names.removePreset(camera, command.number);
    }
  }
  if (!stored.ok()) {
    return "error the frame went but the name was not saved: " + stored.text.toStdString();
  }
  return "ok";
}
