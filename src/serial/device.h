#pragma once
// The device under the serial port service: one open serial line. One
// backend for each kind of port a port value names (the table in
// serial/ports/port_kinds.h: a termios tty in serial/tty, a network port in
// serial/net), and the in-process virtual line for tests and the simulated
// modem (virtual_device.h).
//
// Threads: the service's I/O thread calls Read and Write; the program's
// thread calls everything else. Implementations make that safe.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orderkit::serial {

struct LineSettings {
  int32_t baud = 2400;  // bits per second
  int parity = 0;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
  int stop_bits = 1;    // 1 or 2
  int data_bits = 8;    // 5 to 8
  bool operator==(const LineSettings&) const = default;
};

// Lines the modem drives.
struct ModemLines {
  bool dcd = false;
  bool ri = false;
  bool dsr = false;
  bool cts = false;
  bool operator==(const ModemLines&) const = default;
};

// Lines we drive.
struct ControlLines {
  bool dtr = false;
  bool rts = false;
  bool operator==(const ControlLines&) const = default;
};

class Device {
 public:
  virtual ~Device() = default;  // closes the device and gives up its lock

  // A non-blocking descriptor that polls readable when bytes wait and
  // writable when the device takes bytes. Owned by the device.
  virtual int Fd() const = 0;

  // Applies the line settings; 0 or an errno value.
  virtual int Configure(const LineSettings& settings) = 0;

  // Moves bytes without waiting. Result: bytes moved (0 when nothing can
  // move now), or a negative errno value (-EIO: the line is gone).
  virtual ssize_t Read(uint8_t* buf, size_t size) = 0;
  virtual ssize_t Write(const uint8_t* buf, size_t size) = 0;

  // Whether Read has bytes now that Fd() will not poll readable for (a TLS
  // record only partly read, line bytes kept from the connect). The I/O
  // thread then reads again without waiting; a Read that comes back empty
  // all the same is taken to mean nothing is held until Fd() says more.
  virtual bool HasBuffered() const { return false; }
  // Output Write took that the device still has to hand on (a write a TLS
  // session must repeat, negotiation the stream did not take yet): the poll
  // events on Fd() it waits for (POLLOUT, or POLLIN where the session must
  // read first), 0 when it holds none. SendHeld moves it on when they come:
  // 0, or -EIO when the line is gone.
  virtual short HeldOutputEvents() const { return 0; }
  virtual int SendHeld() { return 0; }

  // Discards what the device itself still buffers in both directions.
  virtual void FlushBuffers() = 0;
  // Discards what it holds in one direction only: bytes not yet on the
  // line, or bytes received and not yet read. Devices that hold none (the
  // far end of a network port does) keep the default.
  virtual void FlushOutput() {}
  virtual void FlushInput() {}

  // The service's transmit queue is meant to be the only real buffer: a
  // backend hands the kernel (or a peer) no more than a short lead of line
  // time (LinePacer). WriteRoom says how many bytes Write may take now, -1
  // for no limit (the default, for a line without such a buffer); when it
  // says 0, `retry_ms` gets the time to ask again. `waiting`: the bytes
  // there are to write (0: not said), so that a short command need not
  // wait for the lead's refill. Times are the service clock's MonotonicMs;
  // Write counts its bytes at the last WriteRoom's time.
  // The most bytes of those Write took that FlushOutput may still take
  // back (the lead it holds ahead of the line at most); 0 for a device
  // that holds none.
  virtual int64_t FlushableLead() const { return 0; }
  virtual int64_t WriteRoom(int64_t now_ms, int64_t& retry_ms, int64_t waiting = 0) {
    (void)now_ms;
    (void)retry_ms;
    (void)waiting;
    return -1;
  }

  // Whether the modem's carrier is known here: DCD reads the modem's own
  // line and a DTR drop reaches it (a tty with modem lines; RFC 2217 whose
  // server reports the modem state). False where the lines only loop back
  // what we drive (a pseudo-terminal, raw TCP): there the modem's words
  // are all that tells of its carrier.
  virtual bool ReportsCarrier() const { return false; }

  // 0 or an errno value.
  virtual int SetDtr(bool on) = 0;
  virtual int SetRts(bool on) = 0;
  virtual int GetControlLines(ControlLines& lines) = 0;
  virtual int GetModemLines(ModemLines& lines) = 0;
};

// Maps the service's port numbers (1 to 16) to devices.
class DeviceFactory {
 public:
  virtual ~DeviceFactory() = default;

  // 0 when the port's device is there, else an errno value. A quick probe
  // may only look for the device; a thorough one opens it and checks that
  // it answers as a serial line that nobody else holds.
  virtual int Probe(int port, bool thorough) = 0;

  // Opens the port's device for our exclusive use, not yet configured.
  // On failure returns nullptr and sets err to the errno of the step that
  // failed (EBUSY or EWOULDBLOCK when another program holds it).
  virtual std::unique_ptr<Device> Open(int port, int& err) = 0;
};

}  // namespace orderkit::serial
