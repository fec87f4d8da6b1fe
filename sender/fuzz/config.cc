// The configuration file's lines on any text.
//
// Input: the file's contents.
//
// Expected: the text is read or refused with a message that is safe to print. Merged with a
// command line that gives one option, that one field keeps the option's value and nothing
// else changes. Settings that were read, written back as a file, give the same settings.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/text.h"
#include "fuzz/fuzz.h"
#include "settings/config.h"
#include "settings/merge.h"

namespace {

using tavo::Config;

auto Fields(const Config& c) {
  return std::tie(c.Target, c.Targetport, c.User, c.Password, c.JsonRPC, c.Localport, c.Sshport,
                  c.Sshuser, c.Sshpassword, c.Ssh, c.ReleaseCheck);
}

// Each key of the file, the option that gives it, and the field it sets, copied from one
// record to another.
struct Key {
  const char* option;
  void (*copy)(Config& to, const Config& from);
};
constexpr Key kKeys[] = {
    {"target", [](Config& to, const Config& from) { to.Target = from.Target; }},
    {"targetport", [](Config& to, const Config& from) { to.Targetport = from.Targetport; }},
    {"login", [](Config& to, const Config& from) { to.User = from.User; }},
    {"password", [](Config& to, const Config& from) { to.Password = from.Password; }},
    {"sshuser", [](Config& to, const Config& from) { to.Sshuser = from.Sshuser; }},
    {"sshpass", [](Config& to, const Config& from) { to.Sshpassword = from.Sshpassword; }},
    {"sshport", [](Config& to, const Config& from) { to.Sshport = from.Sshport; }},
    {"port", [](Config& to, const Config& from) { to.Localport = from.Localport; }},
    {"ssh", [](Config& to, const Config& from) { to.Ssh = from.Ssh; }},
    {"disable-check-release",
     [](Config& to, const Config& from) { to.ReleaseCheck = from.ReleaseCheck; }},
};

std::string WrittenBack(const Config& c) {
  std::string text = "# written back\ntarget = " + c.Target +
                     "\ntargetport = " + std::to_string(c.Targetport) + "\nlogin = " + c.User +
                     "\npassword = " + c.Password + "\nsshuser = " + c.Sshuser +
                     "\nsshpass = " + c.Sshpassword + "\nsshport = " + std::to_string(c.Sshport) +
                     "\nlocalport = " + std::to_string(c.Localport) + "\n";
  if (c.Ssh)
    text += "ssh = true\n";
  if (!c.ReleaseCheck)
    text += "release-check = false\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto file = tavo::ParseConfigText(text);
  if (!file) {
    // Logged as the fatal line, which ends with its own line break or gets one.
    std::string_view message = file.error();
    if (message.ends_with('\n'))
      message.remove_suffix(1);
    FUZZ_CHECK(tavo::EscapeControls(message) == message, fuzz::printable(message));
    return 0;
  }

  const tavo::Options none;
  const Config applied = tavo::MergeSettings(none, file.value());
  const Config defaults = tavo::MergeSettings(none, {});
  for (const Key& key : kKeys) {
    tavo::Options given;
    given.given.emplace(key.option);
    Config expected = applied;
    key.copy(expected, defaults);
    expected.JsonRPC = tavo::JsonRpcAddress(expected.Target, expected.Targetport);
    FUZZ_CHECK(Fields(tavo::MergeSettings(given, file.value())) == Fields(expected), key.option);
  }

  const std::string written = WrittenBack(applied);
  const auto again = tavo::ParseConfigText(written);
  FUZZ_CHECK(again.ok(), fuzz::printable(written));
  FUZZ_CHECK(Fields(tavo::MergeSettings(none, again.value())) == Fields(applied),
             fuzz::printable(written));
  return 0;
}
