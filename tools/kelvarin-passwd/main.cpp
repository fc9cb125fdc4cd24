// kelvarin-passwd: reads a password and prints the LoginPassword line for kelvarin.conf, an
// argon2id hash made at libsodium's interactive limits. The password itself is written
// nowhere and every buffer that held it is wiped before the program ends. With --login it prints
// the whole [login] group around that line, since the group is read as one unit. With --token it
// makes a random remote-control token instead, prints it once and prints its TokenHash line (a
// keyed BLAKE2b of it: a 256-bit random token needs no slow hash).
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/TokenDigest.h"

namespace {

constexpr std::string_view kProgram = "kelvarin-passwd";
constexpr std::size_t kMaxPasswordBytes = 4096;
// A remote-control token: 32 random bytes, written as 64 hex digits so that it fits any line.
constexpr std::size_t kTokenBytes = 32;

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // empty, mismatched, unreadable or untypable input
constexpr int kExitUsage = 2;

// A password's bytes in a fixed buffer, so that no reallocation leaves a copy behind.
struct Secret {
  std::array<char, kMaxPasswordBytes> bytes{};
  std::size_t size = 0;
  bool tooLong = false;

  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { sodium_memzero(bytes.data(), bytes.size()); }

  std::string_view view() const { return {bytes.data(), size}; }
};

// The terminal's settings while echo is off, for the signal handler to put back.
termios savedTerminal{};
volatile sig_atomic_t echoOff = 0;

void restoreTerminal() {
  if (echoOff != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    echoOff = 0;
  }
}

void onFatalSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int refuse(std::string_view why) {
  say(kProgram);
  say(": ");
  say(why);
  say("\n");
  return kExitRefused;
}

// Reads one line from standard input, one byte at a time so that nothing after the line is
// consumed. The newline is not kept. On a terminal a carriage return ends the line as well,
// since Enter sends one when the terminal does not translate it. Returns false when nothing at
// all could be read (end of input at once, or a read error).
bool readLine(Secret& out, bool terminal) {
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return any;
    }
    any = true;
    if (c == '\n' || (terminal && c == '\r')) {
      return true;
    }
    if (out.size == out.bytes.size()) {
      out.tooLong = true;
    } else {
      out.bytes[out.size++] = c;
    }
    c = 0;
  }
}

// Echo goes off before the prompt appears, so that nothing typed in answer to it is shown;
// what was typed ahead of the prompt is discarded.
bool readWithoutEcho(Secret& out, std::string_view prompt) {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    echoOff = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  say(prompt);
  const bool read = readLine(out, true);
  restoreTerminal();
  say("\n");  // the Enter key was not echoed either
  return read;
}

// True for well-formed UTF-8: the login box hands the check the UTF-8 of what was typed, so a
// password in any other encoding could never match.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07U;
    } else {
      return false;
    }
    if (i + extra >= text.size()) {
      return false;  // the sequence is cut short
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) {
        return false;
      }
      code = (code << 6) | (next & 0x3FU);
    }
    const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

bool holdsControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: %s [--login | --token | --version]\n"
               "Reads a password (twice, without echo, on a terminal; one line from a pipe)\n"
               "and prints the LoginPassword line for kelvarin.conf.\n"
               "--login: prints the whole [login] group instead, with the shipped user names\n"
               "and the new password's line, ready to paste (the group is read as one unit).\n"
               "--token: makes a random remote-control token, prints it once and prints\n"
               "the TokenHash line for the [remote] group.\n",
               kProgram.data());
}

// The token goes to standard output once, on its own line, then the settings line; nothing of
// it is kept.
int makeToken() {
  std::array<unsigned char, kTokenBytes> raw{};
  std::array<char, kTokenBytes * 2 + 1> token{};
  randombytes_buf(raw.data(), raw.size());
  sodium_bin2hex(token.data(), token.size(), raw.data(), raw.size());
  sodium_memzero(raw.data(), raw.size());

  // The fast keyed hash the panel checks at once (platform/TokenDigest.h).
  const std::string hash = tokenDigestText(std::string_view(token.data(), kTokenBytes * 2));
  std::printf("%s\nTokenHash=\"%s\"\n", token.data(), hash.c_str());
  sodium_memzero(token.data(), token.size());
  if (isatty(STDOUT_FILENO) == 1) {
    say("The first line is the token: give it to the remote client now, it is shown only once.\n"
        "Put the TokenHash line under [remote] in the settings.\n");
  }
  return std::fflush(stdout) == 0 ? kExitOk : refuse("could not write the result");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    usage(stdout);
    return kExitOk;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", kProgram.data(), KELVARIN_VERSION);
    return kExitOk;
  }
  const bool token = argc == 2 && std::strcmp(argv[1], "--token") == 0;
  const bool wholeGroup = argc == 2 && std::strcmp(argv[1], "--login") == 0;
  if (argc != 1 && !token && !wholeGroup) {
    usage(stderr);
    return kExitUsage;
  }
  if (sodium_init() < 0) {
    return refuse("libsodium could not be initialised");
  }
  if (token) {
    return makeToken();
  }

  const bool terminal = isatty(STDIN_FILENO) == 1;
  if (terminal) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      signal(sig, onFatalSignal);
    }
  }

  Secret password;
  if (terminal) {
    Secret again;
    if (!readWithoutEcho(password, "New password: ") || password.size == 0) {
      return refuse("the password is empty");
    }
    if (!readWithoutEcho(again, "Type it again: ") || password.size != again.size ||
        sodium_memcmp(password.bytes.data(), again.bytes.data(), password.size) != 0) {
      return refuse("the passwords do not match");
    }
  } else if (!readLine(password, false)) {
    return refuse("no password on standard input");
  }

  if (password.tooLong) {
    return refuse("the password is too long");
  }
  if (password.size == 0) {
    return refuse("the password is empty");
  }
  if (!validUtf8(password.view())) {
    return refuse("the password is not UTF-8 text");
  }
  if (holdsControlCharacter(password.view())) {
    return refuse(
        "the password holds a control character (a carriage return?), "
        "which the login box cannot take");
  }

  std::array<char, crypto_pwhash_STRBYTES> hash{};
  if (crypto_pwhash_str(hash.data(), password.bytes.data(), password.size,
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return refuse("hashing failed (out of memory?)");
  }
  if (wholeGroup) {
    // The shipped names: a [login] group without them would let nobody in.
    std::printf("[login]\nConfirmUserNames=opr, OPR\nEnterUserNames=adm\n");
  }
  std::printf("LoginPassword=\"%s\"\n", hash.data());
  return std::fflush(stdout) == 0 ? kExitOk : refuse("could not write the result");
}
