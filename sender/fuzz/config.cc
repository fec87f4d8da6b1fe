// The configuration file's lines on any text.
//
// Input: the file's contents.
//
// Expected: the text is applied or refused with a message that is safe to print. Keeping a
// key (the command line gave its option) leaves that one field as it was and changes nothing
// else, neither the other fields nor whether the text is refused. Settings that were applied,
// written back as a file, give the same settings.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/text.h"
#include "fuzz/fuzz.h"
#include "settings/config.h"

namespace {

using tavo::Config;

auto Fields(const Config& c) {
  return std::tie(c.Target, c.Targetport, c.User, c.Password, c.JsonRPC, c.Localport, c.Sshport,
                  c.Sshuser, c.Sshpassword, c.Ssh, c.ReleaseCheck);
}

// Each key of the file with the field it sets, copied from one record to another.
struct Key {
  const char* name;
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
    {"localport", [](Config& to, const Config& from) { to.Localport = from.Localport; }},
    {"ssh", [](Config& to, const Config& from) { to.Ssh = from.Ssh; }},
    {"release-check", [](Config& to, const Config& from) { to.ReleaseCheck = from.ReleaseCheck; }},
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
  Config applied;
  const tavo::Status status = tavo::ApplyConfigText(text, applied);
  if (!status) {
    // Logged as the fatal line, which ends with its own line break or gets one.
    std::string_view message = status.error();
    if (message.ends_with('\n'))
      message.remove_suffix(1);
    FUZZ_CHECK(tavo::EscapeControls(message) == message, fuzz::printable(message));
  }

  const Config defaults;
  for (const Key& key : kKeys) {
    Config kept_one;
    const tavo::Status kept_status = tavo::ApplyConfigText(text, kept_one, {key.name});
    FUZZ_CHECK(kept_status.ok() == status.ok(), key.name);
    if (!status)
      FUZZ_CHECK(kept_status.error() == status.error(), key.name);
    Config expected = applied;
    key.copy(expected, defaults);
    FUZZ_CHECK(Fields(kept_one) == Fields(expected), key.name);
  }

  if (status) {
    Config again;
    const std::string written = WrittenBack(applied);
    FUZZ_CHECK(tavo::ApplyConfigText(written, again).ok(), fuzz::printable(written));
    FUZZ_CHECK(Fields(again) == Fields(applied), fuzz::printable(written));
  }
  return 0;
}
