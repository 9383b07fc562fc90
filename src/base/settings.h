#pragma once
// Everything the program takes from TELVANE.INI, read once at start into one
// typed value that main hands down in parts: the ports to the device
// factories, the printers to printing, the call and telephone values to the
// session, the product texts to the order form and the closing message, the
// colours to the run time. A value the program itself writes (the telephone
// setup) is written through one ProfileEdit and updated here as well, so
// what is read back is what was written; a change another program makes to
// the file while this one runs is not seen.
#include <array>
#include <optional>
#include <string>

#include "base/color_settings.h"
#include "base/profile.h"
#include "base/program_files.h"
#include "platform/outcome.h"

namespace orderkit {

// The files of the TLS network ports: keys "TLS CA File", "TLS Certificate"
// and "TLS Key" of section "Ports" (PEM files; "" when not set).
struct PortTlsFiles {
  std::string ca_file, cert_file, key_file;
};

// Section "Ports": the device (or network address) behind COM1 to COM4, the
// folder of their lock files and the files of the TLS ports.
struct PortSettings {
  std::array<std::string, 4> com;  // COM1..COM4; default /dev/ttyS0..3
  std::string lock_folder;         // "" (the default): the system's
  PortTlsFiles tls;
  // The device of port 1 to 4; "" for any other number.
  std::string Device(int port) const;
};

// Section "Printers": the device or file behind LPT1 to LPT3.
struct PrinterSettings {
  std::array<std::string, 3> lpt;  // default /dev/lp0..2
  std::string Device(int printer) const;
};

// What the order call needs: each key from its own section, then from
// section "Defaults", then the built-in value.
struct CallSettings {
  std::optional<std::string> phone_number;  // ORDERKIT; none: no call is made
  std::string init_string = "AT&FX4L3";     // Modem
  std::string login1, login2;               // ORDERKIT
  std::string host_name = "Telvane Host";   // ORDERKIT
  // Section "Modem" only: the port of the service run (COM1 to COM4).
  std::optional<std::string> comm_port;
};

// The telephone setup's keys of section "Modem". An absent key matters:
// the form then keeps its designed state, while dialing takes its default.
struct TelephoneSettings {
  std::optional<std::string> toll_free_prefix, dial_type, require_one;
};

// Section "Product": the order form's three lines, what the order record
// copies, and the closing message.
struct ProductSettings {
  std::array<std::string, 3> descriptions = {
      "Thank you for ordering Ostrel Antivirus for DOS and Windows.",
      "We will bill your credit card for the purchase price plus",
      "shipping/handling.  Your order will be processed as soon as possible."};
  std::string product = "Ostrel AntiVirus for DOS and Windows";
  std::string price = "$49.95";
  std::string shipping = "$9.95";
  std::array<std::string, 3> congrats = {"   Thank you for ordering Ostrel Antivirus!    ",
                                         std::string(47, ' '),
                                         "Your order will be shipped as soon as possible."};
};

struct Settings {
  bool debug = false;  // ORDERKIT DEBUG is exactly "Y", "y" or "1"
  PortSettings ports;
  PrinterSettings printers;
  CallSettings call;
  TelephoneSettings telephone;
  ProductSettings product;
  ColorSettings colors;
};

// The settings in the text of a settings file; every key that is absent
// takes its default.
Settings ParseSettings(const std::string& text);

// Reads `file` once into `settings`. ENOENT, "Can't find <file>. Can't
// Continue", when there is no regular file of that name (a directory or
// device under it counts as none); a file that is there but could not be
// read fails with its errno, "Can't read <file>: <reason>. Can't Continue".
platform::Outcome ReadSettings(const std::string& file, Settings& settings);

// Stores the telephone setup's three keys in one rewrite of `file` (the
// prefix, the dial type, the toll-free rule, each as WriteProfile would
// store it) and takes them into `telephone`. The values in memory follow
// what the user chose even when the file could not be written.
platform::Outcome SaveTelephoneSettings(const std::string& prefix, const std::string& dial_type,
                                        const std::string& require_one,
                                        TelephoneSettings& telephone,
                                        const std::string& file = kSettingsFile);

}  // namespace orderkit
