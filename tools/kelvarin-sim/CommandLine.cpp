/*
 * Turns the simulator's argument list into Options. A Parser walks the arguments in order, and
 * each option that takes a value consumes the next argument. Numbers are converted with range
 * checks, milliseconds become seconds, and addresses are read in decimal, hex or octal. The first
 * error stops parsing with a one-line message naming the option. Checks that depend on the whole
 * line run only after every argument is read: a non-default --baud without --device, and any
 * answering option without --answer, whatever order they came in.
 */
#include "kelvarin-sim/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "kelvarin-sim/Line.h"

namespace kelvarin::sim {

// The options listed here are matched by exact string in Parser::one and Parser::answerOption, so
// a new option must be added in both places. The defaults quoted match the initialisers of Mount
// and AnswerOptions; for example, the zoom time is 100 / 20 = 5 seconds.
const char* const kUsage =
    "usage: kelvarin-sim [--json] [--hex] [--path-file FILE] [--link PATH]\n"
    "                    [--device PATH [--baud N]] [--echo] [--answer [ANSWER OPTIONS]]\n"
    "                    [MODEL OPTIONS]\n"
    "\n"
    "A virtual Pelco D / Pelco P camera. Opens a pseudo-terminal (or, with --device, an\n"
    "existing serial device), prints its path on stderr and one line per frame on stdout.\n"
    "Nothing is written on the line unless --answer or --echo asks for it.\n"
    "\n"
    "  --json            one JSON object per line instead of readable text\n"
    "  --hex             readable lines end with the frame's bytes\n"
    "  --path-file FILE  also write the device path to FILE (removed on exit)\n"
    "  --link PATH       make PATH a symbolic link to the device (removed on exit)\n"
    "  --device PATH     use this serial device instead of a new pseudo-terminal\n"
    "  --baud N          the device's baud rate (default 9600)\n"
    "  --echo            write every byte read straight back (an RS-485 adapter's echo)\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Answering (the options after --answer need it):\n"
    "  --answer                 answer position queries (00 51/53/55) and go-to (00 4B/4D/4F)\n"
    "  --answer-addresses LIST  only these addresses answer, e.g. 1,0x59 (default all)\n"
    "  --ack-sum command|address  the general response's checksum rule (default command)\n"
    "  --ack-all                a general response after every Pelco D command\n"
    "  --delay MS               answers wait MS milliseconds (default 0)\n"
    "  --jitter MS              plus 0..MS milliseconds at random\n"
    "  --seed N                 the seed of that randomness (default 1)\n"
    "  --split N                answers written N bytes at a time\n"
    "  --split-gap MS           milliseconds between those writes (default 2)\n"
    "  --mute-moving            no answer or report while pan, tilt or zoom moves\n"
    "  --other-camera ADDR      a second camera at ADDR answers every question too\n"
    "  --reports MS             each camera reports pan, tilt and zoom unasked every MS\n"
    "  --tilt-negative          tilt counted the other way (up 0..9000)\n"
    "  --ignore-goto            go-to frames acknowledged but not acted on\n"
    "\n"
    "Model:\n"
    "  --pan-limits MIN:MAX     pan stops at these degrees instead of wrapping\n"
    "  --tilt-up DEG            degrees above the horizon tilt reaches (default 90)\n"
    "  --top-speed DEG          degrees per second, speed-byte cap and go-to (default 64)\n"
    "  --zoom-time S            seconds for zoom over its whole range (default 5)\n";

namespace {

// Milliseconds from the command line are stored as seconds, the unit AnswerOptions uses: 250 ×
// 0.001 = 0.25.
constexpr double kMillisecond = 0.001;
constexpr double kMaxMilliseconds = 60'000.0;
constexpr double kFullTurn = 360.0;
constexpr double kTiltMax = 90.0;
constexpr double kTopSpeedMax = 255.0;
constexpr double kZoomTimeMax = 600.0;
constexpr long kAddressMax = 255;
constexpr std::size_t kSplitMax = 6;  // the longest answer is 7 bytes (8 in Pelco P)

// A decimal number in [min, max]; empty if it is not one.
std::optional<double> number(std::string_view text, double min, double max) {
  // strtod needs a terminated string and a string_view need not be one, so the text is copied
  // first.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // Rejects empty text, overflow (errno set), trailing characters such as the 'x' in '5x', and
  // anything outside the range. The negated comparison also rejects NaN, which fails every
  // comparison.
  if (copy.empty() || errno != 0 || *end != '\0' || !(value >= min && value <= max)) {
    return std::nullopt;
  }
  return value;
}

// Reads an address in decimal, in hex with 0x, or in octal with a leading 0, because strtol uses
// base 0 ('010' is 8). It applies the same empty, trailing-text and range checks as number, and
// negatives are rejected.
std::optional<std::uint8_t> address(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(copy.c_str(), &end, 0);  // 0x5B or 91
  if (copy.empty() || errno != 0 || *end != '\0' || value < 0 || value > kAddressMax) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// Keeps the position i_ in the argument list so that value() can take the next argument and the
// loop in run() skips over it. error_ and options_ belong to the caller and are written in place.
class Parser {
 public:
  Parser(const std::vector<std::string_view>& args, Options& options, std::string& error)
      : args_(args), options_(options), error_(error) {}

  bool run() {
    for (i_ = 0; i_ < args_.size(); ++i_) {
      if (!one(args_[i_])) {
        return false;
      }
    }
    // This test compares with the default, so '--baud 9600' alone cannot be told from no --baud
    // and passes without --device.
    if (options_.device.empty() && options_.baud != 9600) {
      error_ = "--baud applies to --device only";
      return false;
    }
    // needsAnswer_ names the first answering option given, so the message points at it, e.g.
    // '--delay needs --answer'. --answer anywhere on the line, even after that option, satisfies
    // the check.
    if (!options_.answers.answer && !needsAnswer_.empty()) {
      error_ = std::string(needsAnswer_) + " needs --answer";
      return false;
    }
    return true;
  }

 private:
  // The option's value; false with the error set if there is none.
  bool value(std::string_view& into) {
    // Any following argument counts as the value, even one that looks like an option, so '--link
    // --json' makes the link path '--json'. Only a missing or empty next argument is an error.
    if (i_ + 1 >= args_.size() || args_[i_ + 1].empty()) {
      error_ = std::string(args_[i_]) + " needs a value";
      return false;
    }
    // Advancing i_ here makes run() skip the value on its next step.
    into = args_[++i_];
    return true;
  }
  bool refuse(std::string_view what, std::string_view text) {
    // By now value() has moved i_ onto the value, so args_[i_ - 1] is the option's own name.
    // refuse must therefore only follow a successful value().
    error_ =
        std::string(args_[i_ - 1]) + ": '" + std::string(text) + "' is not " + std::string(what);
    return false;
  }
  bool numeric(double min, double max, double& into, std::string_view what) {
    std::string_view text;
    if (!value(text)) {
      return false;
    }
    const std::optional<double> n = number(text, min, max);
    if (!n) {
      return refuse(what, text);
    }
    into = *n;
    return true;
  }
  bool milliseconds(double& into) {
    double ms = 0.0;
    if (!numeric(0.0, kMaxMilliseconds, ms, "a number of milliseconds from 0 to 60000")) {
      return false;
    }
    into = ms * kMillisecond;
    return true;
  }
  bool addressList(std::vector<std::uint8_t>& into) {
    std::string_view text;
    if (!value(text)) {
      return false;
    }
    // Each comma-separated piece must be an address, including the empty pieces made by a leading,
    // trailing or doubled comma. For '1,0x59': piece '1' gives 1; then find returns npos, clamped
    // to size 6, so '0x59' gives 89 and from becomes 7, ending the loop. Addresses are appended,
    // so repeating the option adds to the list and duplicates stay.
    for (std::size_t from = 0; from <= text.size();) {
      const std::size_t comma = std::min(text.find(',', from), text.size());
      const std::optional<std::uint8_t> a = address(text.substr(from, comma - from));
      if (!a) {
        return refuse("a list of addresses 0..255", text);
      }
      into.push_back(*a);
      from = comma + 1;
    }
    return true;
  }
  bool panLimits() {
    std::string_view text;
    if (!value(text)) {
      return false;
    }
    // Without a colon both bounds stay empty and the text is refused.
    const std::size_t colon = text.find(':');
    const std::optional<double> min = colon == std::string_view::npos
                                          ? std::nullopt
                                          : number(text.substr(0, colon), 0.0, kFullTurn);
    const std::optional<double> max = colon == std::string_view::npos
                                          ? std::nullopt
                                          : number(text.substr(colon + 1), 0.0, kFullTurn);
    // MAX must be below 360 and above MIN, so a range across 0 such as '350:10' is refused.
    // '10:20:30' fails too, because '20:30' is not a number.
    if (!min || !max || !(*min < *max) || *max >= kFullTurn) {
      return refuse("MIN:MAX degrees with 0 <= MIN < MAX < 360", text);
    }
    options_.mount.panLimits = Mount::Limits{*min, *max};
    return true;
  }

  bool one(std::string_view arg) {
    Options& o = options_;
    AnswerOptions& a = o.answers;
    std::string_view text;
    if (arg == "--json") {
      o.output.json = true;
    } else if (arg == "--hex") {
      o.output.hex = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--path-file" || arg == "--link" || arg == "--device") {
      if (!value(text)) {
        return false;
      }
      (arg == "--path-file" ? o.pathFile : (arg == "--link" ? o.link : o.device)) = text;
    } else if (arg == "--baud") {
      if (!value(text)) {
        return false;
      }
      // The rate must be a whole number with an entry in baudConstant's table: '19200' passes,
      // '9600.5' fails the floor test, and '300' has no entry.
      const std::optional<double> baud = number(text, 0.0, 1e7);
      if (!baud || std::floor(*baud) != *baud || !baudConstant(static_cast<int>(*baud))) {
        error_ = "unsupported baud rate '" + std::string(text) + "'";
        return false;
      }
      o.baud = static_cast<int>(*baud);
    } else if (arg == "--echo") {
      a.echo = true;
    } else if (arg == "--answer") {
      a.answer = true;
    } else if (arg == "--pan-limits") {
      // These branches return the helper's result directly instead of falling through to the final
      // return true.
      return panLimits();
    } else if (arg == "--tilt-up") {
      return numeric(0.0, kTiltMax, o.mount.tiltUp, "degrees from 0 to 90");
    } else if (arg == "--top-speed") {
      return numeric(1.0, kTopSpeedMax, o.mount.topSpeed, "degrees per second from 1 to 255");
    } else if (arg == "--zoom-time") {
      if (!numeric(0.1, kZoomTimeMax, o.mount.zoomSeconds, "seconds from 0.1 to 600")) {
        return false;
      }
    } else {
      // Anything not recognised here goes to answerOption, which also reports unknown options.
      return answerOption(arg);
    }
    return true;
  }

  // The options that shape the answers: each means nothing without --answer.
  bool answerOption(std::string_view arg) {
    Options& o = options_;
    AnswerOptions& a = o.answers;
    std::string_view text;
    double n = 0.0;
    // ok collects each branch's result, so every recognised option, valid or not, still reaches
    // the needsAnswer_ bookkeeping below.
    bool ok = true;
    if (arg == "--answer-addresses") {
      ok = addressList(a.addresses);
    } else if (arg == "--ack-sum") {
      ok = value(text);
      if (ok && (text == "command" || text == "address")) {
        a.ackSum = text == "command" ? AckSum::Command : AckSum::Address;
      } else if (ok) {
        ok = refuse("command or address", text);
      }
    } else if (arg == "--ack-all") {
      a.ackAll = true;
    } else if (arg == "--delay") {
      ok = milliseconds(a.delay);
    } else if (arg == "--jitter") {
      ok = milliseconds(a.jitter);
    } else if (arg == "--seed") {
      ok = numeric(0.0, 4294967295.0, n, "a seed from 0 to 4294967295");
      a.seed = static_cast<unsigned>(n);
    } else if (arg == "--split") {
      ok = numeric(1.0, kSplitMax, n, "a number of bytes from 1 to 6");
      a.split = static_cast<std::size_t>(n);
    } else if (arg == "--split-gap") {
      ok = milliseconds(a.splitGap);
    } else if (arg == "--mute-moving") {
      a.muteMoving = true;
    } else if (arg == "--other-camera") {
      ok = value(text);
      // address() runs only when a value was found; a refused value leaves otherCamera empty.
      const std::optional<std::uint8_t> other = ok ? address(text) : std::nullopt;
      if (ok && !other) {
        ok = refuse("an address 0..255", text);
      }
      a.otherCamera = other;
    } else if (arg == "--reports") {
      ok = milliseconds(a.reportEvery);
    } else if (arg == "--tilt-negative") {
      o.mount.tiltNegative = true;
    } else if (arg == "--ignore-goto") {
      o.mount.ignoresGoTo = true;
    } else {
      error_ = "unknown option '" + std::string(arg) + "'";
      return false;
    }
    // Only the first answering option is remembered, for run()'s error. An unknown option has
    // already returned false above and is never recorded.
    if (needsAnswer_.empty()) {
      needsAnswer_ = arg;
    }
    return ok;
  }

  const std::vector<std::string_view>& args_;
  Options& options_;
  std::string& error_;
  // Index of the argument being read; value() advances it past an option's value.
  std::size_t i_ = 0;
  std::string_view needsAnswer_;  // the first option given that needs --answer
};

}  // namespace

// A fresh Parser is made per call. Fields already set in `options` stay unless an argument
// overwrites them, and address lists are appended to.
bool parseCommandLine(const std::vector<std::string_view>& args, Options& options,
                      std::string& error) {
  return Parser(args, options, error).run();
}

}  // namespace kelvarin::sim
