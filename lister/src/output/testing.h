// Helpers for the table and cell tests: environment variables set for one test (the zone and
// the locales' directory, which the system library reads itself), locales made with localedef
// (the machine may have only C and POSIX), and a theme whose every slot can be told apart, so
// that a cell's pieces can be written down with the slots that style them.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/e2e.h"
#include "options/locale.h"
#include "output/cell.h"
#include "output/listing_environment.h"
#include "output/time_format.h"
#include "theme/styles.h"
#include "theme/theme.h"

namespace kiv::output::testing {

/// Sets (or, with nothing, unsets) variables for the life of this object, then restores them.
/// Calls tzset after each change, and has the remembered offsets forgotten, so that a new TZ
/// is seen by the local-time calls.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = ::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
    ::tzset();
    zone_changed();
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      set(it->first, it->second);
    ::tzset();
    zone_changed();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// The locale variables `LANG` and `LC_ALL` as given (unset when nothing is).
inline options::LocaleNames locale_names(std::optional<std::string> lang,
                                         std::optional<std::string> lc_all = std::nullopt) {
  options::LocaleNames names;
  if (lang)
    names.variables.emplace("LANG", std::move(*lang));
  if (lc_all)
    names.variables.emplace("LC_ALL", std::move(*lc_all));
  return names;
}

/// Where the system library finds the locales made for the tests (`test_locale_dir`); it
/// reads that from the environment itself.
inline ScopedEnv locale_path(std::string locpath) {
  return ScopedEnv{{"LOCPATH", std::move(locpath)}};
}

/// A directory for LOCPATH that holds the locale "<source>.<charmap>" (such as de_DE.UTF-8),
/// made with localedef from the system's locale sources. Made once beside the test binary
/// and then shared by every test process; each is compiled in a temporary directory and
/// moved into place whole, so concurrent tests never see half of one.
inline std::string test_locale_dir(const std::string& source, const std::string& charmap) {
  std::string binary = KIV_BINARY;
  const std::string dir = binary.substr(0, binary.rfind('/')) + "/test-locales";
  const std::string name = source + "." + charmap;
  struct stat st {};
  if (::stat((dir + "/" + name + "/LC_CTYPE").c_str(), &st) == 0)
    return dir;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("mkdir " + dir);
  std::string scratch = dir + "/.making-XXXXXX";
  if (::mkdtemp(scratch.data()) == nullptr)
    throw std::runtime_error("mkdtemp in " + dir);
  e2e::Command command{"/usr/bin/localedef", {"-i", source, "-f", charmap, scratch + "/" + name}};
  command.env = e2e::minimal_env();
  const e2e::Result made = e2e::run(command);
  // localedef warns (status 1) about harmless gaps in some charmaps; the files are what count.
  if (::stat((scratch + "/" + name + "/LC_CTYPE").c_str(), &st) != 0)
    throw std::runtime_error("localedef " + name + " failed: " + made.err);
  // Another test may have won the race; its copy is as good.
  if (::rename((scratch + "/" + name).c_str(), (dir + "/" + name).c_str()) != 0)
    e2e::run({"/bin/rm", {"-rf", scratch + "/" + name}});
  ::rmdir(scratch.c_str());
  return dir;
}

/// A theme whose slot number i is the foreground colour Indexed(i): every slot differs.
inline theme::Theme distinct_theme() {
  theme::Theme theme;
  unsigned i = 0;
  for (const theme::ThemeSlot& slot : theme::theme_slots())
    theme.styles.*slot.member =
        text::TextStyle{.foreground = text::TermColour::indexed(static_cast<std::uint8_t>(i++))};
  return theme;
}

/// The name of the slot that styles a piece under `distinct_theme`: its key, or for the slots
/// without one the name the theme gives them; "plain" for the plain style.
inline std::string slot_name(const text::TextStyle& style) {
  if (style == text::TextStyle{})
    return "plain";
  static const std::map<unsigned, std::string> unkeyed = {
      {7, "special"},        {47, "git_conflicted"}, {48, "context_none"},
      {49, "context_colon"}, {50, "context_user"},   {51, "context_role"},
      {52, "context_type"},  {53, "context_range"},  {59, "octal"}};
  const unsigned index = style.foreground ? style.foreground->index() : 999;
  const auto slots = theme::theme_slots();
  if (index >= slots.size())
    return "?";
  if (!slots[index].key.empty())
    return std::string(slots[index].key);
  return unkeyed.at(index);
}

/// A cell's pieces as "text:slot" separated by blanks, for comparing against a table of
/// cases: "d:di r:ur w:uw x:ux".
inline std::string describe(const StyledCell& cell) {
  std::string out;
  for (const text::StyledText& piece : cell.pieces()) {
    if (!out.empty())
      out += ' ';
    out += std::string(piece.text()) + ":" + slot_name(piece.style());
  }
  return out;
}

/// A cell's text without styles.
inline std::string text_of(const StyledCell& cell) {
  std::string out;
  for (const text::StyledText& piece : cell.pieces())
    out += piece.text();
  return out;
}

/// `bytes` without its SGR sequences ("\x1b[" ... "m"): the text a terminal shows.
inline std::string without_sgr(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.substr(i).starts_with("\x1b[")) {
      const std::size_t end = bytes.find('m', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

/// An environment of its own, so that no test depends on the machine's users or locale:
/// every user is "me", every group "us", numbers are written as "1,234.5". Each call makes
/// another, with a room of kept cells of its own.
inline std::unique_ptr<const ListingEnvironment> new_test_environment() {
  return std::make_unique<const ListingEnvironment>(
      NumberSeparators{".", ","},
      UserDatabase{[](std::uint32_t) {
                     return std::optional<UserRecord>(UserRecord{"me", 7});
                   },
                   [](std::uint32_t) {
                     return std::optional<GroupRecord>(GroupRecord{"us", {}});
                   },
                   [] { return std::uint32_t{1}; }});
}

/// One such environment for the whole test program.
inline const ListingEnvironment& test_environment() {
  static const std::unique_ptr<const ListingEnvironment> environment = new_test_environment();
  return *environment;
}

}  // namespace kiv::output::testing
