/*
 * Shapes the text of the error box: a message gets a closing full stop, and an executable path
 * becomes a title by dropping its folders, cutting at the first full stop and lower-casing every
 * ASCII letter after the first.
 */
#include "convert/ErrorText.h"

std::string errorBoxText(std::string_view message) {
  std::string text(message);
  // Empty text becomes a lone full stop; "Port busy." stays as it is, and "Port busy" becomes
  // "Port busy.".
  if (text.empty() || text.back() != '.') {
    text += '.';
  }
  return text;
}

std::string applicationTitle(std::string_view executablePath) {
  std::string_view name = executablePath;
  // Only '/' ends a folder here, so a path written with backslashes keeps them in the title.
  if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (const auto dot = name.find('.'); dot != std::string_view::npos) {
    name = name.substr(0, dot);
  }
  std::string title(name);
  // Only ASCII letters change case: a UTF-8 name's other bytes pass through untouched.
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') {
      title[i] = static_cast<char>(title[i] - 'A' + 'a');
    }
  }
  return title;
}
