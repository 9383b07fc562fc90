#pragma once
// The Telnet side of a serial server connection: option negotiation
// (BINARY both ways, SUPPRESS-GO-AHEAD, COM-PORT-OPTION; everything else
// refused), IAC doubling and undoubling, and the COM-PORT-OPTION
// subnegotiations we send and the ones we take notice of.
//
// The decoder reads from a byte source and keeps its state between calls,
// so a sequence may be split anywhere. It never trusts the peer: a
// subnegotiation longer than kMaxSubnegotiation, a command byte that Telnet
// does not define, an end of subnegotiation outside one, or a COM-PORT
// reply shorter than its value make it fail for good, and the connection
// is then ended by its owner.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/outcome.h"

namespace orderkit::serial {

namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;
}  // namespace telnet

// COM-PORT-OPTION commands, client to server; the server answers with the
// same code plus 100.
namespace comport {
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
constexpr uint8_t kNoFlowControlOut = 1;
constexpr uint8_t kRequestDtr = 7;
constexpr uint8_t kDtrOn = 8;
constexpr uint8_t kDtrOff = 9;
constexpr uint8_t kRtsOn = 11;
constexpr uint8_t kRtsOff = 12;
constexpr uint8_t kNoFlowControlIn = 14;

// PURGE-DATA values: the server's buffer of bytes from the line (towards
// us), of bytes towards the line, or both.
constexpr uint8_t kPurgeFromLine = 1;
constexpr uint8_t kPurgeToLine = 2;

// NOTIFY-MODEMSTATE bits.
constexpr uint8_t kCarrierDetect = 0x80;
constexpr uint8_t kRingIndicator = 0x40;
constexpr uint8_t kDataSetReady = 0x20;
constexpr uint8_t kClearToSend = 0x10;
}  // namespace comport

// Bytes received, one at a time.
class NetByteSource {
 public:
  virtual ~NetByteSource() = default;
  // The next byte 0-255, or -1 when none is at hand now.
  virtual int NextByte() = 0;
};

// A byte source over a buffer (the bytes of one read, or a test's string).
class BufferByteSource final : public NetByteSource {
 public:
  BufferByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit BufferByteSource(const std::string& s)
      : BufferByteSource(reinterpret_cast<const uint8_t*>(s.data()), s.size()) {}
  BufferByteSource(std::string&&) = delete;  // it would outlive the bytes
  int NextByte() override { return pos_ < size_ ? data_[pos_++] : -1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class TelnetCodec {
 public:
  // Longest subnegotiation taken (option byte and value, undoubled).
  static constexpr size_t kMaxSubnegotiation = 256;

  enum class ComPort { kPending, kAccepted, kRefused };

  // What the requests we open with: WILL and DO BINARY, WILL and DO
  // SUPPRESS-GO-AHEAD, WILL COM-PORT-OPTION.
  static std::string OpeningRequests();
  // IAC SB COM-PORT-OPTION command value IAC SE, IAC in the value doubled.
  static std::string ComPortCommand(uint8_t command, const std::string& value);
  static std::string ComPortCommand(uint8_t command, uint8_t value);
  // SET-BAUDRATE's four bytes, most significant first.
  static std::string BaudValue(uint32_t baud);
  // Appends data with every IAC doubled.
  static void EscapeData(const uint8_t* data, size_t size, std::string& out);

  // Takes every byte the source has now: data bytes are appended to `data`,
  // our answers to the peer's negotiation to `replies` (to be sent before
  // any later data). Once the stream is broken every call fails with
  // EPROTO and "broken Telnet stream: " and the first fault found.
  platform::Outcome Decode(NetByteSource& in, std::string& data, std::string& replies);

  ComPort com_port() const { return com_port_; }
  // The last NOTIFY-MODEMSTATE byte, -1 before the first.
  int modem_state() const { return modem_state_; }
  // The server answered a SET-CONTROL about DTR with its state (ON or OFF):
  // it drives real modem-control lines. -1 before any answer, 0 when it
  // answered without one (it cannot tell: a port without those lines).
  int dtr_answer() const { return dtr_answer_; }

 private:
  enum class State { kData, kIac, kOption, kSbOption, kSb, kSbIac };
  enum class Q : uint8_t { kNo, kYes, kWantYes };

  bool Failed() const { return !error_.empty(); }
  void Fail(const std::string& why);
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  void Subnegotiation();

  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::string sb_;  // option byte, then the value
  // Our side (WILL) and the peer's side (DO) of the three options we use,
  // as sent by OpeningRequests.
  Q us_binary_ = Q::kWantYes, us_sga_ = Q::kWantYes, us_comport_ = Q::kWantYes;
  Q him_binary_ = Q::kWantYes, him_sga_ = Q::kWantYes;
  ComPort com_port_ = ComPort::kPending;
  int modem_state_ = -1;
  int dtr_answer_ = -1;
  std::string error_;
};

}  // namespace orderkit::serial
