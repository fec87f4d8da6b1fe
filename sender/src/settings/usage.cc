// The sender's usage text.
#include "settings/usage.h"

#include <fmt/format.h>

#include "base/output.h"

namespace tavo {

std::string UsageText(std::string_view program, std::string_view option_listing) {
  std::string text = "\nUsage: ";
  text += fmt::format("{} [options] mediafile|youtubeurl|streamurl\n\n", program);
  text +=
      "Opening external URL dosen't open local or remote port. Your media center will fetch data "
      "itself.\n\n";
  text += "You may be able to stream stdout -> stdin:";
  text += fmt::format("\n\t{} [options] -stdin < file\n", program);
  text += fmt::format("Or:\n\tcommand | {} [options] -stdin \n\n", program);
  text += "Using ssh option is only managed for local files.\n";
  text +=
      "Default mode is HTTP mode, it opens :8080 port on your host and send message to Kodi to "
      "read from that port. So, you must configure your firewall to open that port. You can "
      "override used port with -port option.\n";
  text += fmt::format(
      "You can use SSH with -ssh option, {} will try to use key pair authtification, then use "
      "-sshpass to try login/password auth. With -ssh, you should change -sshuser if your Kodi "
      "user is not \"pi\" (default on raspbmc)\n",
      program);
  text +=
      "To be able to authenticate without password, use the command:\n\n\tssh-copy-id "
      "USER@KODI_HOST\n\nwhere USER is the Kodi user (pi) and KODI_HOST the ip or hostname of Kodi "
      "host.";
  text += "\n\nOptions:\n";
  text += option_listing;
  text +=
      "\nYou can create a configuration file in current directory, or:\n- "
      "$HOME/.config/tavo/tavo.conf\n- $HOME/.local/etc/tavo.conf\n- /etc/tavo.conf\n\n"
      "Configuration file will set default options. Using options in the command line will "
      "override configuration file\n\nThe -conf-example option prints a default configuration "
      "file.\n";
  text += "\n";
  return text;
}

void Usage(std::string_view program, std::string_view option_listing) {
  PrintErr(UsageText(program, option_listing));
}

}  // namespace tavo
