// The command-line parser and its help text.
#include "cmd/pelto/cli.h"

#include <algorithm>

#include "lib/text.h"

namespace pelto::cli {
namespace {

// Turns an argument list into a command, its option values and its plain words, and lays out the
// help text, both from the same table of CommandSpec entries. Parse() goes through the arguments
// once: the first plain word picks the command, which decides the options known from then on, and
// a failure ends up as text in the error field of the result. Help() sorts the commands and breaks
// descriptions with Wrap(), which treats any width below this constant as this constant.
constexpr size_t kNarrowest = 10;

// An argument that the parser reads as an option rather than as a plain word or a value.
bool IsOption(std::string_view arg) {
  // A lone "-" stays a plain word, while "---x" counts as an option here.
  return arg.size() >= 2 && arg[0] == '-' && arg != "--";
}

// A word refused as an option's value because it would have been meant as an option.
bool LooksLikeOption(std::string_view arg) {
  // "-5" is refused too, so a negative number has to be attached, as in "-n-5" or "--name=-5". "-"
  // and "---x" pass as values.
  return (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') ||
         (arg.size() >= 3 && arg[0] == '-' && arg[1] == '-' && arg[2] != '-');
}

std::string DisplayName(const OptionSpec& option) {
  return std::string("-") + option.short_name + ", --" + option.long_name;
}

std::vector<std::string> SortedNames(const std::vector<CommandSpec>& commands) {
  std::vector<std::string> names;
  for (const CommandSpec& command : commands)
    names.push_back(command.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += separator;
    out += items[i];
  }
  return out;
}

// "dep, show or track".
std::string OneOf(const std::vector<CommandSpec>& commands) {
  std::vector<std::string> names = SortedNames(commands);
  // Needs at least one command, since back() on an empty vector is undefined.
  std::string last = names.back();
  names.pop_back();
  return names.empty() ? last : Join(names, ", ") + " or " + last;
}

// Levenshtein distance kept in a single row: after round i, row[j] is the cost of turning the
// first i characters of a into the first j of b. "shw" and "show" give 1.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saves the previous round's value before it is overwritten; the next column needs it as its
      // diagonal.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The unknown-command message for a word that came after "--", with a suggestion when a
// command name is close to it.
std::string UnknownAfterDashes(const std::string& word, const std::vector<CommandSpec>& commands) {
  std::string closest;
  size_t best = 0;
  for (const std::string& name : SortedNames(commands)) {
    size_t distance = EditDistance(word, name);
    // The strict comparison over sorted names gives a tie to the alphabetically first one.
    if (closest.empty() || distance < best) {
      closest = name;
      best = distance;
    }
  }
  std::string message = "Unknown command `" + word + "'";
  // Suggests a name only when fewer than half its characters need changing: "shw" is 1 away from
  // "show" (2 < 4), but "sh" is 2 away (4 < 4 fails) and gets the list of commands.
  if (2 * best < closest.size())
    return message + ", did you mean `" + closest + "'?";
  return message + ". Please specify one command of: " + OneOf(commands);
}

const OptionSpec* FindOption(const CommandSpec* command, std::string_view name, bool is_long) {
  // Before a command is chosen no option is known, so one placed ahead of the command is reported
  // as an unknown flag.
  if (command == nullptr)
    return nullptr;
  for (const OptionSpec& option : command->options) {
    if (is_long ? option.long_name == name : name.size() == 1 && option.short_name == name[0])
      return &option;
  }
  return nullptr;
}

// Strips spaces only, not tabs or line feeds. The result points into s, which must stay alive.
std::string_view TrimBlanks(std::string_view s) {
  size_t begin = s.find_first_not_of(' ');
  if (begin == std::string_view::npos)
    return {};
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

}  // namespace

// An unknown name and an option set to nothing both give an empty string.
std::string Parsed::value(std::string_view long_name) const {
  auto found = values.find(long_name);
  return found == values.end() ? std::string() : found->second;
}

// The result points into `commands`, which must outlive it. Check `error` first: after a failure
// the command and some values may already be filled in.
Parsed Parse(const std::vector<CommandSpec>& commands, const std::vector<std::string>& args) {
  Parsed p;
  std::optional<std::string> first_after_dashes;
  bool dashes = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" is dropped; a later one is kept as a plain word.
    if (!dashes && arg == "--") {
      dashes = true;
      continue;
    }
    if (dashes || !IsOption(arg)) {
      if (p.command != nullptr) {
        p.args.push_back(arg);
      } else if (dashes) {
        // Past "--" a word is no longer taken as a command: it can only be reported.
        if (!first_after_dashes)
          first_after_dashes = arg;
      } else {
        for (const CommandSpec& command : commands) {
          if (command.name == arg)
            p.command = &command;
        }
        if (p.command == nullptr) {
          p.error = "Unknown command `" + arg + "'";
          return p;
        }
        // Every option of the command gets an entry here, and options that follow overwrite it.
        for (const OptionSpec& option : p.command->options)
          p.values[option.long_name] = option.default_value;
      }
      continue;
    }

    bool is_long = arg[1] == '-';
    std::string name;
    std::optional<std::string> value;
    if (is_long) {
      // "--depth=3" gives "depth" and "3". "--depth=" gives an empty value, which still counts as
      // given, so the next word is not consumed.
      size_t equals = arg.find('=', 2);
      name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (equals != std::string::npos)
        value = arg.substr(equals + 1);
    } else {
      // The rest of the word is the value as it stands: "-n5" gives "5", but "-n=5" gives "=5".
      name = arg.substr(1, 1);
      if (arg.size() > 2)
        value = arg.substr(2);
    }
    const OptionSpec* option = FindOption(p.command, name, is_long);
    if (option == nullptr) {
      p.error = "unknown flag `" + name + "'";
      return p;
    }
    // Every option takes a value; with none attached, the next argument has to supply it.
    if (!value) {
      std::string flag = "expected argument for flag `" + DisplayName(*option) + "'";
      if (i + 1 >= args.size()) {
        p.error = flag;
        return p;
      }
      const std::string& next = args[i + 1];
      // Tested separately because LooksLikeOption() does not match a bare "--".
      if (next == "--") {
        p.error = flag + ", but got double dash `--'";
        return p;
      }
      if (LooksLikeOption(next)) {
        p.error = flag + ", but got option `" + next + "'";
        return p;
      }
      value = next;
      // Steps over the consumed word, which would otherwise be read again as a command or plain
      // argument.
      ++i;
    }
    // Applies to attached and separate values alike; one without a leading quote is stored
    // unchanged.
    if (value->starts_with('"')) {
      std::optional<std::string> unquoted = text::Unquote(*value);
      if (!unquoted) {
        p.error = "invalid argument for flag `" + DisplayName(*option) +
                  "' (expected string): invalid syntax";
        return p;
      }
      value = std::move(unquoted);
    }
    p.values[option->long_name] = std::move(*value);
  }
  if (p.command == nullptr) {
    p.error = first_after_dashes ? UnknownAfterDashes(*first_after_dashes, commands)
                                 : "Please specify one command of: " + OneOf(commands);
  }
  return p;
}

std::vector<std::string> Wrap(std::string_view text, size_t width) {
  width = std::max(width, kNarrowest);
  std::vector<std::string> lines;
  std::string_view rest = TrimBlanks(text);
  while (rest.size() > width) {
    // A blank just past the width still ends a line that fits.
    size_t blank = rest.substr(0, width + 1).rfind(' ');
    // With no blank to break at, the word itself is cut at the width. At width 10, "alpha beta
    // gamma" has a blank at index 10 and gives "alpha beta" and "gamma".
    size_t cut = blank == std::string_view::npos || blank == 0 ? width : blank;
    lines.emplace_back(TrimBlanks(rest.substr(0, cut)));
    rest = TrimBlanks(rest.substr(cut));
  }
  // Empty text still yields one empty line, so the result is never empty.
  lines.emplace_back(rest);
  return lines;
}

std::string Help(const std::vector<CommandSpec>& commands, std::string_view program,
                 std::string_view usage, const CommandSpec* command, size_t width) {
  std::string out = "Usage:\n  " + std::string(program) + " " + std::string(usage);
  if (command == nullptr) {
    out += " <" + Join(SortedNames(commands), " | ") + ">\n";
    out += "\nAvailable commands:\n";
    size_t longest = 0;
    for (const CommandSpec& c : commands)
      longest = std::max(longest, c.name.size());
    std::vector<const CommandSpec*> sorted;
    for (const CommandSpec& c : commands)
      sorted.push_back(&c);
    // Sorting pointers leaves the caller's table in its own order.
    std::sort(sorted.begin(), sorted.end(),
              [](const CommandSpec* a, const CommandSpec* b) { return a->name < b->name; });
    for (const CommandSpec* c : sorted)
      out += "  " + c->name + std::string(longest + 2 - c->name.size(), ' ') +
             c->short_description + "\n";
    return out;
  }

  out += " " + command->name;
  if (!command->options.empty())
    out += " [" + command->name + "-OPTIONS]";
  out += "\n\n";
  for (const std::string& line : Wrap(command->long_description, width))
    out += line + "\n";
  if (command->options.empty())
    return out;

  out += "\n[" + command->name + " command options]\n";
  size_t longest = 0;
  for (const OptionSpec& option : command->options)
    longest = std::max(longest, option.long_name.size());
  // Everything around the long name, from the indent to "=", takes 13 characters, so 14 leaves one
  // blank after the longest name.
  size_t column = 14 + longest;
  for (const OptionSpec& option : command->options) {
    std::string line =
        "      -" + std::string(1, option.short_name) + ", --" + option.long_name + "=";
    line.append(column > line.size() ? column - line.size() : 1, ' ');
    std::string description = option.description;
    if (!option.default_value.empty())
      description += " (default: " + option.default_value + ")";
    // The comparison keeps the unsigned subtraction from wrapping around on a narrow terminal;
    // Wrap() raises the 0 to its minimum.
    std::vector<std::string> wrapped = Wrap(description, width > column ? width - column : 0);
    for (size_t i = 0; i < wrapped.size(); ++i)
      line += (i == 0 ? "" : "\n" + std::string(column, ' ')) + wrapped[i];
    out += line + "\n";
  }
  return out;
}

}  // namespace pelto::cli
