#include "base/settings.h"

#include <cerrno>
#include <cstring>

#include "base/numbers.h"
#include "platform/files.h"

namespace orderkit {

namespace {

// One file's text and the rule for where a value comes from.
class SettingsText {
 public:
  explicit SettingsText(const std::string& text) : text_(text) {}

  // The key of `section`; none when absent.
  std::optional<std::string> Find(const char* section, const std::string& key) const {
    std::string value;
    if (FindProfileValue(text_, section, key, value)) return value;
    return std::nullopt;
  }
  // The key of `section`, else `def`.
  std::string Get(const char* section, const std::string& key, const std::string& def) const {
    return Find(section, key).value_or(def);
  }
  // The key of `section`, else the same key of section "Defaults".
  std::optional<std::string> FindOrDefaults(const char* section, const std::string& key) const {
    if (auto value = Find(section, key)) return value;
    return Find("Defaults", key);
  }
  std::string GetOrDefaults(const char* section, const std::string& key,
                            const std::string& def) const {
    return FindOrDefaults(section, key).value_or(def);
  }
  int Color(const char* key, int def) const {
    return LeadingInt(Get("Colors", key, std::to_string(def)));
  }

 private:
  const std::string& text_;
};

}  // namespace

std::string PortSettings::Device(int port) const {
  return port >= 1 && port <= 4 ? com[static_cast<size_t>(port - 1)] : std::string();
}

std::string PrinterSettings::Device(int printer) const {
  return printer >= 1 && printer <= 3 ? lpt[static_cast<size_t>(printer - 1)] : std::string();
}

Settings ParseSettings(const std::string& text) {
  const SettingsText ini(text);
  Settings s;
  if (const auto debug = ini.Find("ORDERKIT", "DEBUG"))
    s.debug = *debug == "Y" || *debug == "y" || *debug == "1";

  for (int i = 0; i < 4; ++i) {
    s.ports.com[i] =
        ini.Get("Ports", "COM" + std::to_string(i + 1), "/dev/ttyS" + std::to_string(i));
  }
  s.ports.lock_folder = ini.Get("Ports", "Lock Folder", "");
  s.ports.tls.ca_file = ini.Get("Ports", "TLS CA File", "");
  s.ports.tls.cert_file = ini.Get("Ports", "TLS Certificate", "");
  s.ports.tls.key_file = ini.Get("Ports", "TLS Key", "");
  for (int i = 0; i < 3; ++i) {
    s.printers.lpt[i] =
        ini.Get("Printers", "LPT" + std::to_string(i + 1), "/dev/lp" + std::to_string(i));
  }

  CallSettings& call = s.call;
  call.phone_number = ini.FindOrDefaults("ORDERKIT", "Phone_number");
  call.init_string = ini.GetOrDefaults("Modem", "Initialization String", call.init_string);
  call.login1 = ini.GetOrDefaults("ORDERKIT", "Login1", call.login1);
  call.login2 = ini.GetOrDefaults("ORDERKIT", "Login2", call.login2);
  call.host_name = ini.GetOrDefaults("ORDERKIT", "HOST NAME", call.host_name);
  call.comm_port = ini.Find("Modem", "COMM PORT");

  s.telephone.toll_free_prefix = ini.Find("Modem", "Toll-Free Dialing Prefix");
  s.telephone.dial_type = ini.Find("Modem", "Dial Type");
  s.telephone.require_one = ini.Find("Modem", "Require 1 before 800");

  ProductSettings& p = s.product;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    p.descriptions[i] = ini.Get("Product", "Description" + n, p.descriptions[i]);
    p.congrats[i] = ini.Get("Product", "Congrats" + n, p.congrats[i]);
  }
  p.product = ini.Get("Product", "Product", p.product);
  p.price = ini.Get("Product", "Price", p.price);
  p.shipping = ini.Get("Product", "Shipping", p.shipping);

  ColorSettings& c = s.colors;
  c.dialog_fore = ini.Color("Foreground", c.dialog_fore);
  c.dialog_back = ini.Color("Background", c.dialog_back);
  c.button = ini.Color("Button Color", c.button);
  c.textbox_fore = ini.Color("TextBox Foreground", c.textbox_fore);
  c.textbox_back = ini.Color("TextBox Background", c.textbox_back);
  c.titlebar_fore = ini.Color("Titlebar Foreground", c.titlebar_fore);
  c.titlebar_back = ini.Color("Titlebar Background", c.titlebar_back);
  c.desktop_fore = ini.Color("Desktop Foreground", c.desktop_fore);
  c.desktop_back = ini.Color("Desktop Background", c.desktop_back);
  c.desktop_pattern = ini.Color("Desktop Pattern", c.desktop_pattern);
  c.hotkey = ini.Color("Hotkey", c.hotkey);
  c.three_d = ini.Color("Three_d", c.three_d);
  return s;
}

platform::Outcome ReadSettings(const std::string& file, Settings& settings) {
  std::string text;
  switch (platform::ReadRegularFile(file, text)) {
    case platform::FileRead::kRead:
      settings = ParseSettings(text);
      return {};
    case platform::FileRead::kMissing:
      return platform::Outcome::Failed(ENOENT, "Can't find " + file + ". Can't Continue");
    case platform::FileRead::kFailed:
      break;
  }
  // There but unreadable (no permission, too many open files): saying it is
  // missing would send the user looking for a file that is there.
  const int error = errno;
  return platform::Outcome::Failed(
      error, "Can't read " + file + ": " + std::strerror(error) + ". Can't Continue");
}

platform::Outcome SaveTelephoneSettings(const std::string& prefix, const std::string& dial_type,
                                        const std::string& require_one,
                                        TelephoneSettings& telephone, const std::string& file) {
  // The settings may be shared through a link of the user's own: they are
  // updated where they are, so they stay shared.
  ProfileEdit edit(file, ProfileLink::kFollowOwn);
  edit.Write("Modem", "Toll-Free Dialing Prefix", prefix);
  edit.Write("Modem", "Dial Type", dial_type);
  edit.Write("Modem", "Require 1 before 800", require_one);
  telephone.toll_free_prefix = prefix;
  telephone.dial_type = dial_type;
  telephone.require_one = require_one;
  return edit.Commit();
}

}  // namespace orderkit
