/*
 * Splits a Telnet byte stream into serial data, answers to option negotiation and the state of the
 * remote port, and builds the commands that go the other way. Decode runs each byte through a
 * state machine and hands finished commands to Negotiate or Subnegotiation, which update the
 * fields the accessors read. The negotiation state starts as if OpeningRequests had already been
 * sent, so those bytes must go out for the peer's answers to be understood. The first fault is
 * kept in error_ and stops all further decoding.
 */
#include "serial/net/rfc2217_codec.h"

#include <cerrno>

namespace orderkit::serial {

using namespace telnet;

namespace {

std::string Command(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Telnet's commands without an option byte that we simply pass over:
// NOP, Data Mark, Break, Interrupt, Abort Output, Are You There, Erase
// Character, Erase Line, Go Ahead.
bool IsPlainCommand(uint8_t b) { return b >= 241 && b <= 249; }

// Shortest value of each COM-PORT reply we may get; -1: no value needed.
int ReplyValueSize(uint8_t command) {
  switch (command) {
    case comport::kSetBaudRate:
      return 4;
    case comport::kSetDataSize:
    case comport::kSetParity:
    case comport::kSetStopSize:
    case comport::kSetControl:
    case 6:  // NOTIFY-LINESTATE
    case comport::kNotifyModemState:
    case comport::kSetLineStateMask:
    case comport::kSetModemStateMask:
    case comport::kPurgeData:
      return 1;
    // Other codes pass at any length, even with no value at all.
    default:
      return -1;
  }
}

}  // namespace

// Must match the fields that start as kWantYes. COM-PORT-OPTION is only offered, not asked of the
// peer, so Negotiate has no peer-side state for it.
std::string TelnetCodec::OpeningRequests() {
  return Command(kWill, kBinary) + Command(kDo, kBinary) + Command(kWill, kSuppressGoAhead) +
         Command(kDo, kSuppressGoAhead) + Command(kWill, kComPort);
}

std::string TelnetCodec::ComPortCommand(uint8_t command, const std::string& value) {
  std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                  static_cast<char>(command)};
  // Doubling keeps a 255 in the value from being read as the start of IAC SE: baud 65280 is 0 0
  // 255 0 and goes out as 0 0 255 255 0.
  EscapeData(reinterpret_cast<const uint8_t*>(value.data()), value.size(), out);
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
  return out;
}

std::string TelnetCodec::ComPortCommand(uint8_t command, uint8_t value) {
  return ComPortCommand(command, std::string(1, static_cast<char>(value)));
}

std::string TelnetCodec::BaudValue(uint32_t baud) {
  return std::string{static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                     static_cast<char>(baud >> 8), static_cast<char>(baud)};
}

void TelnetCodec::EscapeData(const uint8_t* data, size_t size, std::string& out) {
  for (size_t i = 0; i < size; ++i) {
    out += static_cast<char>(data[i]);
    if (data[i] == kIac) out += static_cast<char>(kIac);
  }
}

void TelnetCodec::Fail(const std::string& why) {
  // Later faults are dropped. Failed() tests for an empty text, so `why` must not be empty.
  if (error_.empty()) error_ = why;
}

platform::Outcome TelnetCodec::Decode(NetByteSource& in, std::string& data, std::string& replies) {
  // Testing before each read leaves the bytes after a fault in the source; data and replies
  // gathered before it stay with the caller.
  while (!Failed()) {
    const int c = in.NextByte();
    if (c < 0) break;
    const auto b = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          data += static_cast<char>(b);
        }
        break;
      case State::kIac:
        if (b == kIac) {
          data += static_cast<char>(b);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSbOption;
        } else if (IsPlainCommand(b)) {
          state_ = State::kData;
        } else if (b == kSe) {
          Fail("end of subnegotiation outside one");
        } else {
          // Only values below 240 get here, since the branches above take 240 to 255.
          Fail("unknown Telnet command " + std::to_string(b));
        }
        break;
      case State::kOption:
        Negotiate(verb_, b, replies);
        state_ = State::kData;
        break;
      case State::kSbOption:
        if (b == kIac) {
          Fail("subnegotiation without an option");
        } else {
          // Starts the buffer afresh with the option byte, so Subnegotiation can read sb_[0]
          // without a size check.
          sb_.assign(1, static_cast<char>(b));
          state_ = State::kSb;
        }
        break;
      case State::kSb:
        if (b == kIac) {
          // Held back until the next byte tells a doubled 255 from the end of the subnegotiation.
          state_ = State::kSbIac;
        } else if (sb_.size() >= kMaxSubnegotiation) {
          // The option byte counts, so 255 bytes may follow it and one more fails.
          Fail("subnegotiation too long");
        } else {
          sb_ += static_cast<char>(b);
        }
        break;
      case State::kSbIac:
        if (b == kIac) {
          if (sb_.size() >= kMaxSubnegotiation) {
            Fail("subnegotiation too long");
          } else {
            sb_ += static_cast<char>(b);
            state_ = State::kSb;
          }
        } else if (b == kSe) {
          Subnegotiation();
          sb_.clear();
          state_ = State::kData;
        } else {
          Fail("Telnet command " + std::to_string(b) + " inside a subnegotiation");
        }
        break;
    }
  }
  if (Failed()) return platform::Outcome::Failed(EPROTO, "broken Telnet stream: " + error_);
  return {};
}

// Answers only a change of state, so two ends cannot confirm each other forever. DO BINARY after
// our WILL moves kWantYes to kYes silently, and a repeat is silent too; a later DONT is answered
// WONT, and a DO after that WILL.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  // Our side: the options we offer; the peer's side: those we asked for.
  Q* us = option == kBinary            ? &us_binary_
          : option == kSuppressGoAhead ? &us_sga_
          : option == kComPort         ? &us_comport_
                                       : nullptr;
  Q* him = option == kBinary ? &him_binary_ : option == kSuppressGoAhead ? &him_sga_ : nullptr;
  switch (verb) {
    case kDo:
      if (!us) {
        replies += Command(kWont, option);
      } else if (*us == Q::kNo) {
        *us = Q::kYes;
        replies += Command(kWill, option);
      } else {
        *us = Q::kYes;  // the answer to our WILL, or a repeat
      }
      break;
    case kDont:
      // An option we do not know is already off for us, so DONT needs no answer.
      if (us) {
        // Refusing an enabled option is answered; refusing our request is
        // the answer itself.
        if (*us == Q::kYes) replies += Command(kWont, option);
        *us = Q::kNo;
      }
      break;
    case kWill:
      // A peer's WILL COM-PORT-OPTION lands here too and is answered DONT.
      if (!him) {
        replies += Command(kDont, option);
      } else if (*him == Q::kNo) {
        *him = Q::kYes;
        replies += Command(kDo, option);
      } else {
        *him = Q::kYes;
      }
      break;
    case kWont:
      if (him) {
        if (*him == Q::kYes) replies += Command(kDont, option);
        *him = Q::kNo;
      }
      break;
    default:
      break;
  }
  // While our offer is unanswered us_comport_ is still kWantYes and neither test holds, so the
  // peer's own WILL or WONT for this option leaves com_port_ pending.
  if (option == kComPort && com_port_ == ComPort::kPending) {
    if (us_comport_ == Q::kYes) com_port_ = ComPort::kAccepted;
    if (us_comport_ == Q::kNo) com_port_ = ComPort::kRefused;
  } else if (option == kComPort && us_comport_ == Q::kNo) {
    com_port_ = ComPort::kRefused;  // withdrawn later: the port is no longer controlled
  }
}

void TelnetCodec::Subnegotiation() {
  if (static_cast<uint8_t>(sb_[0]) != kComPort) return;  // an option we refused: ignore it
  if (sb_.size() < 2) return Fail("COM-PORT subnegotiation without a command");
  const auto code = static_cast<uint8_t>(sb_[1]);
  if (code < comport::kServerOffset) return;  // a request meant for a server
  const uint8_t command = code - comport::kServerOffset;
  const int need = ReplyValueSize(command);
  const size_t have = sb_.size() - 2;
  // A need of -1 skips the check, and values longer than needed are accepted. For 44 107 176,
  // command is 7, need 1 and have 1, so modem_state_ becomes 176: carrier, DSR and CTS on, ring
  // off.
  if (need > 0 && have < static_cast<size_t>(need)) {
    return Fail("COM-PORT reply " + std::to_string(code) + " cut short");
  }
  const auto value = have > 0 ? static_cast<uint8_t>(sb_[2]) : 0;
  if (command == comport::kNotifyModemState) {
    modem_state_ = value;
  } else if (command == comport::kSetControl &&
             (value == comport::kRequestDtr || value == comport::kDtrOn ||
              value == comport::kDtrOff)) {
    // ON or OFF settles the answer at 1 for good. A bare echo of the request gives 0 only if
    // nothing came before, so it cannot undo a 1, while a later ON or OFF still raises 0 to 1.
    if (value != comport::kRequestDtr) {
      dtr_answer_ = 1;
    } else if (dtr_answer_ < 0) {
      dtr_answer_ = 0;
    }
  }
}

}  // namespace orderkit::serial
