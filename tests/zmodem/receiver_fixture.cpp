#include "receiver_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "zmodem/codec.h"
#include "zmodem/crc.h"

namespace orderkit::zmodem::testing {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the sender writes lower case only
}

// One decoded byte at s[i]: 0-255, or -(end code) for ZDLE + h/i/j/k.
// False when the bytes end first.
bool DecodeAt(const std::string& s, size_t& i, int& out) {
  if (i >= s.size()) return false;
  const uint8_t c = static_cast<uint8_t>(s[i]);
  if (c != ZDLE) {
    out = c;
    ++i;
    return true;
  }
  if (i + 1 >= s.size()) return false;
  const uint8_t e = static_cast<uint8_t>(s[i + 1]);
  i += 2;
  if (e >= ZCRCE && e <= ZCRCW) {
    out = -e;
  } else if (e == ZRUB0) {
    out = 0x7F;
  } else if (e == ZRUB1) {
    out = 0xFF;
  } else {
    out = e ^ 0x40;
  }
  return true;
}

std::string Body(int type, const HeaderBytes& d) {
  return {static_cast<char>(type), static_cast<char>(d[0]), static_cast<char>(d[1]),
          static_cast<char>(d[2]), static_cast<char>(d[3])};
}

}  // namespace

void SentParser::Feed(const std::string& bytes) {
  pending_ += bytes;
  for (;;) {
    SentFrame f;
    const size_t used = ParseOne(f);
    if (used == 0) break;
    f.raw = pending_.substr(0, used);
    pending_.erase(0, used);
    ready_.push_back(std::move(f));
  }
}

std::vector<SentFrame> SentParser::Take() {
  std::vector<SentFrame> out;
  out.swap(ready_);
  return out;
}

size_t SentParser::ParseOne(SentFrame& f) {
  if (in_data_) {
    size_t i = 0;
    int v = 0;
    for (;;) {
      if (!DecodeAt(pending_, i, v)) return 0;
      if (v < 0) break;
      f.payload.push_back(static_cast<char>(v));
    }
    f.kind = SentFrame::kData;
    f.end = -v;
    std::string crc;
    const size_t crc_size = data_crc_ == 32 ? 4 : 2;
    while (crc.size() < crc_size) {
      if (!DecodeAt(pending_, i, v)) return 0;
      crc.push_back(static_cast<char>(v & 0xFF));
    }
    const std::string covered = f.payload + static_cast<char>(f.end);
    f.crc_ok = crc == (data_crc_ == 32 ? Crc32(covered) : Crc16(covered));
    if (f.end == ZCRCW) {
      if (i >= pending_.size()) return 0;
      f.xon_after = pending_[i] == static_cast<char>(XON);
      if (f.xon_after) ++i;
    }
    in_data_ = f.end == ZCRCG || f.end == ZCRCQ;
    return i;
  }
  // Drop what starts no frame.
  size_t skip = 0;
  while (skip < pending_.size() && pending_[skip] != '*' && pending_[skip] != '\x18' &&
         pending_[skip] != 'O')
    ++skip;
  pending_.erase(0, skip);
  if (pending_.empty()) return 0;
  const char c = pending_[0];
  if (c == '\x18') {
    const std::string_view cancel = CancelSequence();
    const size_t n = std::min(pending_.size(), cancel.size());
    if (pending_.compare(0, n, cancel.substr(0, n)) == 0) {
      if (n < cancel.size()) return 0;
      f.kind = SentFrame::kCancel;
      return cancel.size();
    }
    pending_.erase(0, 1);
    return ParseOne(f);
  }
  if (c == 'O') {
    if (pending_.size() < 2) return 0;
    if (pending_[1] == 'O') {
      f.kind = SentFrame::kOverAndOut;
      return 2;
    }
    pending_.erase(0, 1);
    return ParseOne(f);
  }
  if (pending_.size() < 3) return 0;
  if (pending_[1] == '*') {
    if (pending_.size() < 4) return 0;
    if (pending_[2] != '\x18' || pending_[3] != 'B') {
      pending_.erase(0, 1);
      return ParseOne(f);
    }
    const size_t need = 4 + 14 + 2;
    if (pending_.size() < need) return 0;
    uint8_t b[7];
    for (int k = 0; k < 7; ++k) {
      const int hi = HexDigit(pending_[4 + 2 * k]), lo = HexDigit(pending_[5 + 2 * k]);
      if (hi < 0 || lo < 0) {
        pending_.erase(0, 1);
        return ParseOne(f);
      }
      b[k] = static_cast<uint8_t>(hi << 4 | lo);
    }
    f.kind = SentFrame::kHex;
    f.format = 'B';
    f.type = b[0];
    f.data = {b[1], b[2], b[3], b[4]};
    const std::string crc = Crc16(Body(f.type, f.data));
    f.crc_ok = static_cast<uint8_t>(crc[0]) == b[5] && static_cast<uint8_t>(crc[1]) == b[6] &&
               pending_[18] == '\r' && pending_[19] == '\x8a';
    size_t used = need;
    if (f.type != ZACK && f.type != ZFIN) {
      if (pending_.size() < need + 1) return 0;
      f.xon_after = pending_[need] == '\x11';
      if (f.xon_after) ++used;
    }
    return used;
  }
  if (pending_[1] != '\x18' || (pending_[2] != 'A' && pending_[2] != 'C')) {
    pending_.erase(0, 1);
    return ParseOne(f);
  }
  f.kind = SentFrame::kBinary;
  f.format = pending_[2];
  const size_t crc_size = f.format == 'C' ? 4 : 2;
  size_t i = 3;
  std::string got;
  while (got.size() < 5 + crc_size) {
    int v = 0;
    if (!DecodeAt(pending_, i, v)) return 0;
    got.push_back(static_cast<char>(v & 0xFF));
  }
  f.type = static_cast<uint8_t>(got[0]);
  f.data = {static_cast<uint8_t>(got[1]), static_cast<uint8_t>(got[2]),
            static_cast<uint8_t>(got[3]), static_cast<uint8_t>(got[4])};
  const std::string body = got.substr(0, 5);
  f.crc_ok = got.substr(5) == (f.format == 'C' ? Crc32(body) : Crc16(body));
  if (f.type == ZFILE || f.type == ZDATA) {
    in_data_ = true;
    data_crc_ = f.format == 'C' ? 32 : 16;
  }
  return i;
}

ScriptedReceiver::ScriptedReceiver(serial::ComService& com, int16_t port,
                                   std::shared_ptr<serial::VirtualPort> line,
                                   platform::ManualClock& clock)
    : com_(com), port_(port), line_(std::move(line)), clock_(clock) {}

void ScriptedReceiver::SendHex(int type, HeaderBytes data) {
  replies_ += EncodeHexHeader(type, data);
}

bool ScriptedReceiver::Pump() {
  if (!stop_reading) {
    // Taken before the wait too: a line that was left full drains only
    // when the far end reads.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) com_.WaitTxDrained(port_, clock_.MonotonicMs() + 3000);
      std::string sent = line_->TakeSent();
      const size_t lost = std::min(lose_bytes, sent.size());
      lose_bytes -= lost;
      parser_.Feed(sent.substr(lost));
    }
  }
  for (SentFrame& f : parser_.Take()) {
    f.acks_before = acks_sent;
    f.at_ms = clock_.MonotonicMs();
    frames.push_back(f);
    if (intercept && intercept(frames.back(), *this)) continue;
    if (!mute) Respond(frames.back());
  }
  if (replies_.empty()) return false;
  int16_t before = 0, st = 0;
  com_.ComRxCount(port_, before, st);
  const std::string out = std::move(replies_);
  replies_.clear();
  line_->Deliver(out);
  com_.WaitRxCount(port_, before + static_cast<int32_t>(out.size()), clock_.MonotonicMs() + 3000);
  return true;
}

void ScriptedReceiver::WaitForInput(int64_t until_ms) {
  if (on_wait) on_wait(*this);
  if (!Pump()) clock_.AdvanceTo(until_ms);
}

std::vector<const SentFrame*> ScriptedReceiver::FramesOf(SentFrame::Kind kind, int type) const {
  std::vector<const SentFrame*> out;
  for (const SentFrame& f : frames) {
    if (f.kind == kind && (type < 0 || f.type == type)) out.push_back(&f);
  }
  return out;
}

void ScriptedReceiver::Respond(const SentFrame& f) {
  const HeaderBytes flags = {0, 0, 0, zrinit_flags};
  switch (f.kind) {
    case SentFrame::kHex:
      if (f.type == ZRQINIT) SendHex(ZRINIT, flags);
      return;
    case SentFrame::kBinary:
      last_header_type_ = f.type;
      if (!f.crc_ok) return;
      if (f.type == ZDATA) {
        accepting_ = !files.empty() && f.Offset() == expected_;
      } else if (f.type == ZEOF) {
        if (!files.empty() && f.Offset() == expected_) {
          files.back().complete = true;
          SendHex(ZRINIT, flags);
        }
      } else if (f.type == ZFIN) {
        SendHex(ZFIN, {0, 0, 0, 0});
      }
      return;
    case SentFrame::kData:
      if (last_header_type_ == ZFILE) {
        last_header_type_ = -1;
        const size_t nul = f.payload.find('\0');
        ReceivedFile file;
        file.name = f.payload.substr(0, nul);
        if (nul != std::string::npos) {
          const size_t end = f.payload.find('\0', nul + 1);
          file.info = f.payload.substr(nul + 1, end == std::string::npos ? end : end - nul - 1);
        }
        ++zfiles_seen_;
        for (const std::string& skip : skip_names) {
          if (skip == file.name) {
            SendHex(ZSKIP, {0, 0, 0, 0});
            return;
          }
        }
        files.push_back(file);
        expected_ = 0;
        if (zfiles_seen_ == 1) {
          for (int k = 0; k < repeat_first_zrinit; ++k) SendHex(ZRINIT, flags);
        }
        SendPosition(ZRPOS, 0);
      } else if (last_header_type_ == ZDATA && accepting_) {
        if (!f.crc_ok) {
          accepting_ = false;
          SendPosition(ZRPOS, expected_);
          return;
        }
        files.back().bytes += f.payload;
        expected_ += static_cast<uint32_t>(f.payload.size());
        if (f.end == ZCRCW || f.end == ZCRCQ) {
          SendPosition(ZACK, expected_);
          ++acks_sent;
        }
      }
      return;
    case SentFrame::kOverAndOut:
      got_over_and_out = true;
      return;
    case SentFrame::kCancel:
      return;
  }
}

SenderRig::SenderRig(int16_t speed, size_t far_buffer_bytes)
    : line(std::make_shared<serial::VirtualPort>(far_buffer_bytes)) {
  auto factory = std::make_unique<serial::VirtualDeviceFactory>();
  factory->Attach(port, line);
  com = std::make_unique<serial::ComService>(std::move(factory), clock);
  line->SetDcd(true);
  int16_t st = 0;
  com->ComOpen(port, speed, 0, 1, 8, st);
  receiver = std::make_unique<ScriptedReceiver>(*com, port, line, clock);
}

SenderRig::Result SenderRig::Send(const std::vector<std::string>& patterns, int entries,
                                  std::function<void(int16_t)> on_hook) {
  Result r;
  r.list.resize(static_cast<size_t>(entries));
  for (auto& e : r.list) {
    std::fill(std::begin(e.name), std::end(e.name), ' ');
    e.completed = -7;  // shows what the sender did not write
  }
  ScriptedHost host;
  host.status = [&](int16_t& code) {
    r.hooks.push_back(code);
    receiver->Pump();
    if (on_hook) on_hook(code);
  };
  host.wait = [&](int64_t until_ms) { receiver->WaitForInput(until_ms); };
  host.cancel = cancel_requested;
  ZmodemLink link{*com, clock, &host, stall_limit_ms};
  const std::vector<int16_t> options = {0, 1, 0};
  int16_t p = port, count = static_cast<int16_t>(patterns.size()), status_var = 0;
  ZmodemSend(link, p, patterns, count, options, r.list, r.file_count, status_var, r.status);
  receiver->Pump();  // what went out last: "OO", a cancel
  return r;
}

std::string Printable(const std::string& bytes, size_t max) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x21 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02x>", c);
      out += buf;
    }
  }
  if (bytes.size() > max) out += "...";
  return out;
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace orderkit::zmodem::testing
