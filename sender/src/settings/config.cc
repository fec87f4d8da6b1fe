// Finding, reading and applying the configuration file.
#include "settings/config.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "base/text.h"

namespace tavo {
namespace {

constexpr std::string_view kExample =
    "# blank value means default\n"
    "#\n"
    "# Tavo checks if that file exists in that order:\n"
    "# - ./tavo.conf\n"
    "# - $HOME/.config/tavo/tavo.conf\n"
    "# - $HOME/.local/etc/tavo.conf\n"
    "# - /etc/tavo.conf\n"
    "#\n"
    "# If option is given, it override the configuration file corresponding option\n"
    "#\n"
    "# IP or hostname of Kodi/XBMC\n"
    "# (-target)\n"
    "target = \n"
    "\n"
    "# port to connect jsonrpc\n"
    "# (-targetport)\n"
    "targetport = \n"
    "\n"
    "# Kodi/XBMC jsonrpc username and password\n"
    "# (-login -password)\n"
    "login = \n"
    "password = \n"
    "\n"
    "# SSH user/password (user is needed for ssh even if you sent keypair)\n"
    "# (-sshuser -sshpass)\n"
    "sshuser =\n"
    "sshpass =\n"
    "\n"
    "# if you changed ssh port from 22 to other\n"
    "# (-sshport)\n"
    "sshport = \n"
    "\n"
    "# force ssh usage (true or false)\n"
    "# (-ssh -nossh)\n"
    "ssh = \n"
    "\n"
    "# check for new release\n"
    "release-check = false\n"
    "\n";

// Only the blank character: tabs and carriage returns are part of keys and values.
std::string_view TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Decimal digits with an optional sign, nothing else.
std::optional<int64_t> ParseDecimal(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // Parsing the sign with the digits keeps the most negative number in range.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  int64_t value = 0;
  auto [end, error] =
      std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (error != std::errc() || end != signed_text.data() + signed_text.size())
    return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> ConfigCandidates(const std::optional<std::string>& home) {
  std::vector<std::string> candidates = {"./tavo.conf"};
  if (home) {
    candidates.push_back(*home + "/.config/tavo/tavo.conf");
    candidates.push_back(*home + "/.local/etc/tavo.conf");
  }
  candidates.push_back("/etc/tavo.conf");
  return candidates;
}

std::optional<std::string> CheckLocalConfigFiles(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    struct stat status {};
    if (::stat(candidate.c_str(), &status) == 0)
      return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> HomeDirectory() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return std::string(found->pw_dir);
}

Result<ConfigFile> ParseConfigText(std::string_view text) {
  ConfigFile config;
  for (std::string_view line : SplitAt(text, '\n')) {
    if (line.empty() || line[0] == '#')
      continue;
    size_t equals = line.find('=');
    std::string_view key = TrimBlanks(line.substr(0, equals));
    bool has_value = equals != std::string_view::npos;
    // A known key without "=" counts as one with an empty value.
    std::string_view value = has_value ? TrimBlanks(line.substr(equals + 1)) : std::string_view();
    std::string name = Lower(key);
    if (name == "target") {
      config.Target = value;
    } else if (name == "targetport") {
      if (value.empty())
        continue;
      auto port = ParseDecimal(value);
      if (!port)
        return Error{"Target port in config file should be integer"};
      config.Targetport = *port;
    } else if (name == "login") {
      config.User = value;
    } else if (name == "password") {
      config.Password = value;
    } else if (name == "sshuser") {
      // "blank value means default", as the example file says: an SSH login needs a user.
      if (value.empty())
        continue;
      config.Sshuser = value;
    } else if (name == "sshpass") {
      config.Sshpassword = value;
    } else if (name == "sshport") {
      if (value.empty())
        continue;
      auto port = ParseDecimal(value);
      if (!port)
        return Error{"SSH port in config file should be integer"};
      config.Sshport = *port;
    } else if (name == "localport") {
      auto port = ParseDecimal(value);
      if (!port)
        return Error{"Local port in config file should be integer"};
      config.Localport = *port;
    } else if (name == "ssh") {
      if (value == "true")
        config.Ssh = true;
    } else if (name == "release-check") {
      if (value == "false")
        config.ReleaseCheck = false;
    } else {
      // The line as it may reach a terminal.
      std::string parts = "[" + EscapeControls(key);
      if (has_value)
        parts += " " + EscapeControls(value);
      return Error{"Bad Key in configuration file: " + parts + "]\n"};
    }
  }
  return config;
}

Result<ConfigFile> LoadLocalConfig(const std::string& path) {
  // A file that cannot be read (no permission, a directory of that name) gives no settings;
  // so does anything but a regular file, which could block the open or the reads (a FIFO) or
  // never end (a link to /dev/zero).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return ConfigFile{};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return ConfigFile{};
  }
  std::string text;
  char buffer[8192];
  ssize_t count = 0;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
    if (text.size() + static_cast<size_t>(count) > kMaxConfigFileSize) {
      ::close(fd);
      return Error{"Configuration file " + EscapeControls(path) + " is larger than " +
                   std::to_string(kMaxConfigFileSize / 1024) + " KiB"};
    }
    text.append(buffer, static_cast<size_t>(count));
  }
  ::close(fd);
  if (count < 0)
    return ConfigFile{};
  return ParseConfigText(text);
}

std::string_view ExampleConfig() {
  return kExample;
}

}  // namespace tavo
