/*
 * Turns the argument vector into an Options in one pass from left to right. ParseOptions sorts
 * each argument into operand, long option or group of short letters; the Parser holds the shared
 * position, so an option that takes the following argument moves the loop past it. Long names
 * without a value are mapped to their letter, so both spellings end in Flag. The first wrong
 * argument stops the parse with its reason in error, while options keeps what was set before it.
 */
#include "patcher/options.h"

#include <string_view>

namespace mendrel {
namespace {

struct Parser {
  int argc;
  char** argv;
  int next;  // the argument after the one being read
  Options& options;
  std::string& error;

  // The value of an option that takes one: after '=' or the next argument.
  bool TakeValue(std::string_view shown, const std::string* inline_value, std::string& value) {
    if (inline_value != nullptr) {
      value = *inline_value;
    } else if (next < argc) {
      // Whatever stands next is taken, even with a leading '-': "--robot -v" gives the name "-v"
      // and sets no flag.
      value = argv[next++];
    } else {
      error = "option '" + std::string(shown) + "' needs a name";
      return false;
    }
    // An empty name is refused because an empty Options::robot means that none was given.
    if (value.empty()) {
      error = "option '" + std::string(shown) + "' needs a name";
      return false;
    }
    return true;
  }

  // --wait or --wait=SECONDS (an optional value, so only after '=': a
  // number standing apart is an operand).
  bool Wait(std::string_view shown, const std::string* inline_value) {
    if (inline_value == nullptr) {
      options.wait_seconds = kDefaultWaitSeconds;
      return true;
    }
    const std::string& text = *inline_value;
    long seconds = 0;
    // Six characters are enough for 86400 and keep the sum at 999999 or less, so it cannot
    // overflow however long the text is.
    bool number = !text.empty() && text.size() <= 6;
    for (char c : text) {
      if (c < '0' || c > '9') number = false;
      if (number) seconds = seconds * 10 + (c - '0');
    }
    if (!number || seconds > kMaxWaitSeconds) {
      error = "option '" + std::string(shown) + "' takes a number of seconds up to " +
              std::to_string(kMaxWaitSeconds) + ", not '" + text + "'";
      return false;
    }
    options.wait_seconds = static_cast<int>(seconds);
    return true;
  }

  bool Flag(char letter) {
    switch (letter) {
      case 'h':
        options.help = true;
        return true;
      case 'V':
        options.version = true;
        return true;
      case 'n':
        options.dry_run = true;
        return true;
      case 'v':
        options.verbose = true;
        return true;
      case 'q':
        options.quiet = true;
        return true;
      default:
        return false;
    }
  }

  bool Long(std::string_view arg) {
    const size_t equals = arg.find('=');
    // In "--wait=300" the '=' is at index 6, so the name is the 4 characters from index 2.
    const std::string name(arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2));
    const std::string value =
        equals == std::string_view::npos ? "" : std::string(arg.substr(equals + 1));
    // A null pointer means no '=' at all; "--quiet=" has an empty value and is still refused
    // below.
    const std::string* inline_value = equals == std::string_view::npos ? nullptr : &value;
    const std::string shown = "--" + name;
    if (name == "robot") return TakeValue(shown, inline_value, options.robot);
    if (name == "wait") return Wait(shown, inline_value);
    const char letter = name == "help"      ? 'h'
                        : name == "version" ? 'V'
                        : name == "dry-run" ? 'n'
                        : name == "verbose" ? 'v'
                        : name == "quiet"   ? 'q'
                                            : '\0';
    if (letter == '\0') {
      error = "unknown option '" + shown + "'";
      return false;
    }
    if (inline_value != nullptr) {
      error = "option '" + shown + "' takes no value";
      return false;
    }
    return Flag(letter);
  }

  // One or more letters after a single '-'.
  bool Short(std::string_view arg) {
    if (arg.size() == 1) {
      error = "unknown option '-'";
      return false;
    }
    // "-nq" sets dry_run, then quiet; in "-nx" the n is already set when x fails.
    for (size_t i = 1; i < arg.size(); ++i) {
      if (!Flag(arg[i])) {
        error = "unknown option '-" + std::string(1, arg[i]) + "'";
        return false;
      }
    }
    return true;
  }
};

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  Parser parser{argc, argv, 1, options, error};
  bool options_ended = false;
  while (parser.next < argc) {
    const std::string_view arg = argv[parser.next++];
    // An empty argument is kept as an operand, so that RunPatcher can report an empty base
    // identifier; testing for it first also guards arg[0].
    if (options_ended || arg.empty() || arg[0] != '-') {
      options.operands.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg.substr(0, 2) == "--") {
      if (!parser.Long(arg)) return false;
    } else if (!parser.Short(arg)) {
      return false;
    }
  }
  return true;
}

}  // namespace mendrel
