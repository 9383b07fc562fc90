#include "zmodem/sender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.h"
#include "zmodem/file_info.h"
#include "zmodem/file_list.h"

namespace orderkit::zmodem {

int BlockSizeForSpeed(int16_t speed_code) {
  if (speed_code < 0 || speed_code > 2400) return 1024;
  if (speed_code == 2400) return 512;
  return 256;
}

namespace {

constexpr int kMaxTimeouts = 5;
// A receiver that sends only headers that never parse is given up as a
// silent one would be: after the longest wait a silent one gets (five
// header time-outs), or after this many bad headers in a row on a line
// fast enough to bring them sooner. A noisy line that works brings a good
// header long before either.
constexpr int64_t kLongestWaitMs =
    kMaxTimeouts * static_cast<int64_t>(kHeaderTimeoutSeconds) * 1000;
constexpr int kMaxBadHeaders = 1000;
// A receiver that asks again for data it had already reached (a ZRPOS for
// an offset no further than it acknowledged) is given this many such
// requests in a row before the upload fails. A real receiver on a noisy
// line sends runs of a dozen: one for each subpacket that was still under
// way when it first asked. A restart costs at least a subpacket of line
// time, so a receiver that asks as fast as the line allows is given up
// within seconds; one that asks more slowly meets kLongestWaitMs first.
constexpr int kMaxRepeatedPositions = 100;
// Our ZFIN goes out at most as often as ZRQINIT does: a receiver that
// answers it with ZRINIT has lost it, or never means to end the batch.
constexpr int kMaxFinSent = kMaxTimeouts;

// A file open for reading, closed on every way out. It is read ahead in
// large pieces, so a stream of subpackets costs one read per piece rather
// than one per subpacket.
class ReadFile {
 public:
  static constexpr size_t kReadAhead = 64 * 1024;

  ReadFile() = default;
  ~ReadFile() { Close(); }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  bool Open(const std::string& path) {
    Forget();
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd_.Valid();
  }
  void Close() {
    Forget();
    fd_.Reset();
  }
  // Bytes read at `offset`, fewer at the end of the file; -1 on failure.
  ssize_t ReadAt(int64_t offset, char* buf, size_t size) {
    if (offset < ahead_at_ || offset + static_cast<int64_t>(size) > ahead_at_ + ahead_len_) {
      // Not all of it in hand (a first read, a reposition, the next piece).
      ahead_.resize(std::max(kReadAhead, size));
      Forget();
      const ssize_t n = ReadFully(offset, ahead_.data(), ahead_.size());
      if (n < 0) return -1;
      ahead_at_ = offset;
      ahead_len_ = n;
    }
    const int64_t skip = offset - ahead_at_;
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(ahead_len_ - skip, 0, size));
    std::memcpy(buf, ahead_.data() + skip, n);
    return static_cast<ssize_t>(n);
  }

 private:
  void Forget() {
    ahead_at_ = 0;
    ahead_len_ = 0;
  }
  ssize_t ReadFully(int64_t offset, char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_.Get(), buf + done, size - done, offset + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }

  platform::UniqueFd fd_;
  std::vector<char> ahead_;
  int64_t ahead_at_ = 0;   // file offset of ahead_[0]
  int64_t ahead_len_ = 0;  // bytes of ahead_ read from the file
};

void FillName(TransferFileStatus& entry, const std::string& path) {
  std::memset(entry.name, ' ', sizeof entry.name);
  std::memcpy(entry.name, path.data(), std::min(path.size(), sizeof entry.name));
}

class Sender {
 public:
  Sender(ZmodemLink& link, int16_t port, int16_t& status)
      : link_(link), port_(port), status_(status), wire_(link.com, port, link.clock) {
    if (TransferHost* host = link.host)
      wire_.SetInputWait([host](int64_t until_ms) { host->WaitForInput(until_ms); });
    wire_.SetStallLimitMs(link.stall_limit_ms);
    wire_.SetStopCheck([this] { return Cancelled() || NoProgress(); }, link.host != nullptr);
  }

  void Run(std::span<const std::string> patterns, int pattern_count,
           std::span<const int16_t> options, std::span<TransferFileStatus> status_list,
           int16_t& file_count);

 private:
  enum class Step { kHandshake, kDispatch, kNextFile, kReposition, kSend, kWait, kAbort, kEnd };

  void Hook(int16_t code) {
    if (link_.host) link_.host->TransferStatus(code);
  }
  bool Cancelled() const { return link_.host && link_.host->CancelRequested(); }
  // The receiver was heard from (a good header) or data went out: a run of
  // headers that do not parse starts afresh.
  void Heard() {
    heard_at_ms_ = link_.clock.MonotonicMs();
    bad_headers_ = 0;
  }
  // After a header that was not good: true when the run of them has lasted
  // too long to be a noisy line that still works.
  bool JunkOnly() {
    return ++bad_headers_ >= kMaxBadHeaders ||
           link_.clock.MonotonicMs() - heard_at_ms_ >= kLongestWaitMs;
  }
  // Something happened that a receiver stuck in a loop cannot bring about
  // again: the receiver took the transfer a step further (see Advanced), or
  // data of this file went out that had never gone out before (a receiver
  // that streams acknowledges nothing until the end of the file).
  void Progressed() { progress_at_ms_ = link_.clock.MonotonicMs(); }
  // The receiver took the transfer a step further: the handshake, a file
  // taken or finished for the first time, an offset acknowledged past the
  // best one so far. Its requests for what it had already reached start
  // counting afresh.
  void Advanced() {
    Progressed();
    repeats_ = 0;
  }
  // True once nothing has progressed for as long as a silent receiver is
  // given. Sending again what was sent before is no progress: a receiver
  // that asks for offset 0 over and over, or answers our ZFIN with ZRINIT,
  // never lets the upload end otherwise.
  bool NoProgress() const { return link_.clock.MonotonicMs() - progress_at_ms_ >= kLongestWaitMs; }
  bool Stopping() { return Cancelled() || NoProgress(); }
  // Notes an offset the receiver acknowledged (ZRPOS, ZACK).
  void Acknowledged(uint32_t offset) {
    if (offset > acked_) {
      acked_ = offset;
      Advanced();
    }
  }
  // A request for what the receiver had already reached; false once there
  // have been `limit` of them in a row.
  bool Repeated(int limit) { return ++repeats_ < limit; }
  bool Carrier() {
    int16_t dcd = 0, ri = 0, dsr = 0, cts = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, st = 0;
    link_.com.ComModemStatus(port_, dcd, ri, dsr, cts, c1, c2, c3, c4, st);
    return st == 0 && dcd != 0;
  }

  Step Handshake();
  Step Dispatch();
  Step NextFile();
  Step Reposition();
  // The repeats of a request that the receiver still sends once the queue
  // was flushed with `sure` bytes surely out and `out` at most: for frames
  // after frame `since`, and for that frame itself when it is the one
  // asked for (`asked`).
  int RepeatsUnderWay(uint64_t since, bool asked, uint64_t sure, uint64_t out) const;
  Step Send();
  Step Wait();
  // Sends ZEOF at the position; false when the carrier is gone.
  bool SendEndOfFile();
  Step FileFailed();
  // Puts the completed flag of the file just finished into its entry.
  void RecordCompleted();

  ZmodemLink& link_;
  const int16_t port_;
  int16_t& status_;
  ZWire wire_;

  std::vector<ListedFile> files_;
  std::span<TransferFileStatus> status_list_;
  uint8_t zf0_ = 0, zf1_ = 0;
  int block_size_ = 1024;

  ZHeader header_;  // the last header received
  int file_index_ = 0;
  uint32_t position_ = 0;
  uint32_t length_ = 0;
  bool data_phase_ = false;
  bool sending_ = false;
  bool streaming_ = false;
  bool eof_sent_ = false;
  bool announced_ = false;  // ZFILE sent, no ZRPOS for it yet
  // Repeats of the last ZRPOS that answer subpackets sent before it.
  uint32_t resync_offset_ = 0;
  int resync_budget_ = 0;
  uint64_t frames_sent_ = 0;                        // data subpackets of this file
  std::unordered_map<uint32_t, uint64_t> sent_at_;  // offset -> frames_sent_ after it
  // Where each data subpacket of this file (frame n at n - 1) and the last
  // ZEOF lie in the bytes written (ZWire::BytesWritten): the start of the
  // header and the end of the frame. A flush marks the headers that may
  // not have gone out.
  struct Extent {
    uint64_t header_start = 0, frame_end = 0;
  };
  static constexpr uint64_t kDiscarded = UINT64_MAX;
  // The receiver meets this header (or enough of it to answer it) once
  // `sure` bytes are surely out: "*" and ZDLE at least.
  static bool Arrived(const Extent& e, uint64_t sure) {
    return e.header_start != kDiscarded && e.header_start + 2 <= sure;
  }
  std::vector<Extent> extents_;
  Extent eof_extent_{kDiscarded, kDiscarded};
  uint64_t eof_frames_ = 0;  // frames_sent_ when the last ZEOF went out
  uint64_t reposition_seq_ = 0;
  bool resync_wait_ack_ = false;  // the first subpacket after a ZRPOS awaits its ZACK
  int timeouts_ = 0;
  int64_t heard_at_ms_ = 0;
  int64_t progress_at_ms_ = 0;
  uint32_t acked_ = 0;    // the highest offset of this file the receiver acknowledged
  uint32_t sent_to_ = 0;  // the end of the data of this file sent so far
  int repeats_ = 0;       // requests in a row for what the receiver had reached
  int bad_headers_ = 0;
  ReadFile file_;
  std::string block_;
};

void Sender::Run(std::span<const std::string> patterns, int pattern_count,
                 std::span<const int16_t> options, std::span<TransferFileStatus> status_list,
                 int16_t& file_count) {
  wire_.StartTransfer();
  int16_t speed = 0, parity = 0, stop = 0, data = 0;
  link_.com.ComGetLine(port_, speed, parity, stop, data, status_);
  if (status_ != 0) return;
  block_size_ = BlockSizeForSpeed(speed);
  link_.com.ComCheck(port_, status_);
  if (status_ != 0) return;

  Step step = Step::kHandshake;
  const int count = std::clamp(pattern_count, 0, static_cast<int>(patterns.size()));
  for (int i = 0; i < count; ++i) {
    if (!Carrier()) {
      step = Step::kAbort;
      break;
    }
    AddMatchingFiles(patterns[i], kMaxListedFiles, files_);
  }
  if (step != Step::kAbort) {
    if (files_.empty()) {
      wire_.ZSendCancel();
      status_ = kZmodemNoFiles;
      return;
    }
    wire_.ZPreparePort(0.25f, status_);
    if (status_ != 0) return;  // -20: the queues are too small; nothing was sent
    status_list_ = status_list;
    for (size_t n = 0; n < files_.size() && n < status_list.size(); ++n) {
      FillName(status_list[n], ZLower(files_[n].prefix + files_[n].name));
      status_list[n].completed = 0;
    }
    file_count = static_cast<int16_t>(files_.size());
    if (!Carrier()) step = Step::kAbort;
  }
  if (step != Step::kAbort) {
    zf0_ = options.size() > 0 ? static_cast<uint8_t>(options[0]) : 0;
    zf1_ = options.size() > 1 ? static_cast<uint8_t>(options[1] & 0xFF) : 0;
    wire_.EscapeControls = false;
    wire_.CrcMode = 16;
    Hook(kHookLinePrepared);
    timeouts_ = 0;
    file_index_ = 0;
    Heard();
    Progressed();
  }

  for (;;) {
    if (step != Step::kAbort && step != Step::kEnd && Stopping()) step = Step::kAbort;
    switch (step) {
      case Step::kHandshake:
        step = Handshake();
        break;
      case Step::kDispatch:
        step = Dispatch();
        break;
      case Step::kNextFile:
        step = NextFile();
        break;
      case Step::kReposition:
        step = Reposition();
        break;
      case Step::kSend:
        step = Send();
        break;
      case Step::kWait:
        step = Wait();
        break;
      case Step::kAbort:
        wire_.ZSendCancel();
        status_ = kZmodemAborted;
        step = Step::kEnd;
        break;
      case Step::kEnd:
        file_.Close();
        position_ = length_ = 0;
        Hook(kHookTransferEnd);
        if (wire_.Prepared() && !wire_.ZRestorePort()) status_ = kZmodemAborted;
        return;
    }
  }
}

Sender::Step Sender::Handshake() {
  for (;;) {
    if (!Carrier() || Stopping()) return Step::kAbort;
    data_phase_ = false;
    resync_budget_ = 0;
    wire_.HeaderData = {0, 0, 0, 0};
    wire_.ZSendHexHeader(ZRQINIT);
    Hook(kHookZrqinitSent);
    header_ = wire_.ZGetHeader();
    if (header_.status == kHeaderGood) {
      timeouts_ = 0;
      Heard();
      return Step::kDispatch;
    }
    if (header_.status == kHeaderCancelled || Stopping() || JunkOnly()) return Step::kAbort;
    // A CRC error does not count as a time-out.
    if (header_.status == kHeaderTimeout && ++timeouts_ >= kMaxTimeouts) return Step::kAbort;
  }
}

Sender::Step Sender::Dispatch() {
  if (!Carrier()) return Step::kAbort;
  Hook(static_cast<int16_t>(header_.type));
  switch (header_.type) {
    case ZRQINIT:
      return Step::kHandshake;
    case ZRINIT:
    case ZSKIP:
    case ZFERR:
      return Step::kNextFile;
    case ZRPOS:
      return Step::kReposition;
    case ZACK:
      // The answer to the last subpacket comes after the ZEOF went out:
      // there is nothing left to send, the receiver's ZRINIT follows.
      sending_ = !(eof_sent_ && position_ >= length_);
      if (data_phase_) Acknowledged(HeaderOffset(header_.data));
      resync_wait_ack_ = false;
      resync_budget_ = 0;
      return Step::kSend;
    case ZCHALLENGE:
      wire_.HeaderData = header_.data;
      wire_.ZSendHexHeader(ZACK);
      return Step::kSend;
    case ZFIN:
      Advanced();
      wire_.ZSendRaw("OO");
      return Step::kEnd;
    case ZABORT:
      return Step::kAbort;
    default:
      return Step::kSend;
  }
}

void Sender::RecordCompleted() {
  const size_t entry = static_cast<size_t>(file_index_ - 2);
  if (entry < files_.size() && entry < status_list_.size())
    status_list_[entry].completed = eof_sent_ ? 1 : 0;
}

Sender::Step Sender::NextFile() {
  if (header_.type == ZRINIT) {
    if (!data_phase_) {
      const uint8_t flags = header_.data[ZF0];
      streaming_ = (flags & CANOVIO) && (flags & CANFDX);
      wire_.CrcMode = (flags & CANFC32) ? 32 : 16;
      if (flags & ESCCTL) wire_.EscapeControls = true;
      if (file_index_ == 1) return Step::kSend;
    }
    // The receiver repeats its ZRINIT when our ZFILE went astray: the
    // file it announced is still the one to send, not one to skip.
    if (announced_) return Step::kSend;
  }
  // The receiver has the file announced last (or the handshake) behind it;
  // once our ZFIN is out, a ZRINIT only asks for that again.
  if (file_index_ > static_cast<int>(files_.size())) {
    if (!Repeated(kMaxFinSent)) return Step::kAbort;
  } else {
    Advanced();
  }
  acked_ = sent_to_ = 0;
  position_ = 0;
  resync_budget_ = 0;
  frames_sent_ = reposition_seq_ = 0;
  sent_at_.clear();
  extents_.clear();
  eof_extent_ = {kDiscarded, kDiscarded};
  resync_wait_ack_ = false;
  ++file_index_;
  if (file_index_ > 1) {
    RecordCompleted();
    eof_sent_ = false;
  }
  announced_ = false;
  const int count = static_cast<int>(files_.size());
  if (file_index_ > count) {
    wire_.HeaderData = {0, 0, 0, 0};
    wire_.ZSendBinaryHeader(ZFIN);
    Hook(kHookFinSent);
    return Step::kSend;
  }
  if (!Carrier()) return Step::kAbort;
  const ListedFile& f = files_[file_index_ - 1];
  uint64_t bytes_left = 0;
  for (int i = file_index_ - 1; i < count; ++i) bytes_left += static_cast<uint64_t>(files_[i].size);
  length_ = static_cast<uint32_t>(std::min<int64_t>(f.size, UINT32_MAX));
  std::string name = f.name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const std::string info =
      FileInfoSubpacket(name, length_, ZDateSecondsOfFileTime(f.mtime),
                        static_cast<uint32_t>(count - file_index_ + 1), bytes_left);
  file_.Close();
  if (!file_.Open(f.host_dir + f.name)) return FileFailed();
  Hook(kHookFileOpened);
  wire_.HeaderData = {0, 0, 0, 0};
  wire_.HeaderData[ZF0] = zf0_;
  wire_.HeaderData[ZF1] = zf1_;
  wire_.ZSendBinaryHeader(ZFILE);
  if (!wire_.ZSendData(info, ZCRCW, block_size_)) return Step::kAbort;
  announced_ = true;
  sending_ = false;
  return Step::kSend;
}

Sender::Step Sender::FileFailed() {
  Hook(kHookFileError);
  wire_.HeaderData = {0, 0, 0, 0};
  wire_.ZSendHexHeader(ZFERR);
  wire_.Drain();  // the cancel that follows empties the queue
  return Step::kAbort;
}

Sender::Step Sender::Reposition() {
  const uint32_t offset = HeaderOffset(header_.data);
  // The first ZRPOS of a file takes it; a later one asks past the best.
  const bool further = announced_ || offset > acked_;
  if (announced_) Advanced();
  Acknowledged(offset);
  if (resync_budget_ > 0 && offset == resync_offset_) {
    // The receiver asks again for every subpacket that was already under
    // way when it first asked; starting over each time would make them
    // all stale once more, a storm the receiver ends by cancelling.
    --resync_budget_;
    sending_ = !resync_wait_ack_ && position_ < length_;
    return Step::kSend;
  }
  if (!further && !Repeated(kMaxRepeatedPositions)) return Step::kAbort;
  resync_budget_ = 0;
  if (data_phase_) {
    const auto it = sent_at_.find(offset);
    const bool known = it != sent_at_.end();
    const uint64_t since = known ? it->second : reposition_seq_;
    // What is still queued is stale: it goes, and the data from the new
    // offset follows at once. The device's lead may have gone with it (a
    // tty's driver, a pseudo-terminal's unread bytes) or not.
    const uint64_t out = wire_.FlushTx();
    const uint64_t sure = out - std::min<uint64_t>(out, wire_.LeadAtFlush());
    if (streaming_) resync_budget_ = RepeatsUnderWay(since, known, sure, out);
    for (Extent& e : extents_) {
      if (!Arrived(e, sure)) e.header_start = kDiscarded;
    }
    if (!Arrived(eof_extent_, sure)) eof_extent_.header_start = kDiscarded;
  }
  reposition_seq_ = frames_sent_;
  resync_offset_ = offset;
  position_ = offset;
  data_phase_ = true;
  announced_ = false;
  if (position_ >= length_) {
    if (!SendEndOfFile()) return Step::kAbort;
    sending_ = false;
    resync_wait_ack_ = false;
  } else {
    sending_ = true;
    // The first subpacket from here waits for its ZACK: by then every
    // subpacket sent before it has reached the receiver, so streaming on
    // cannot be mistaken for more of the old ones.
    resync_wait_ack_ = streaming_ && frames_sent_ > 0;
  }
  return Step::kSend;
}

int Sender::RepeatsUnderWay(uint64_t since, bool asked, uint64_t sure, uint64_t out) const {
  // The receiver answers every header it meets once: a subpacket after the
  // one asked for at its frame end (a position it does not expect), a cut
  // one at the frame end the flush adds (a bad CRC), a cut header at the
  // bytes that complete it (a bad CRC). The subpacket asked for, when its
  // end was still queued, meets the added frame end too. A header that
  // may have gone with the flush is not counted: if it arrived, its answer
  // is taken for a new request and costs a subpacket sent again, where one
  // counted and never answered would swallow a real request until the
  // header wait ran out.
  int repeats = 0;
  for (uint64_t n = since; n < extents_.size(); ++n) {
    if (Arrived(extents_[n], sure)) ++repeats;
  }
  if (asked && since > 0 && since <= extents_.size()) {
    const Extent& frame = extents_[since - 1];
    if (Arrived(frame, sure) && frame.frame_end > out) ++repeats;
  }
  if (eof_sent_ && eof_frames_ >= since && Arrived(eof_extent_, sure)) ++repeats;
  return repeats;
}

bool Sender::SendEndOfFile() {
  if (!Carrier()) return false;
  sending_ = false;
  wire_.HeaderData = OffsetHeader(position_);
  eof_extent_.header_start = wire_.BytesWritten();
  wire_.ZSendBinaryHeader(ZEOF);
  eof_extent_.frame_end = wire_.BytesWritten();
  eof_frames_ = frames_sent_;
  Hook(kHookEofSent);
  eof_sent_ = true;
  return !wire_.LineStuck();
}

Sender::Step Sender::Send() {
  for (;;) {
    if (!Carrier() || Stopping()) return Step::kAbort;
    if (!sending_) return Step::kWait;
    // Never past the length announced in the ZFILE.
    const size_t want =
        std::min<uint64_t>(block_size_, length_ > position_ ? length_ - position_ : 0);
    block_.resize(static_cast<size_t>(block_size_));
    const ssize_t got = want == 0 ? 0 : file_.ReadAt(position_, block_.data(), want);
    if (got < 0) return FileFailed();
    if (got == 0 && position_ < length_) {
      // The file shrank since it was listed: end it where it ends now.
      length_ = position_;
      if (!SendEndOfFile()) return Step::kAbort;
      return Step::kWait;
    }
    const std::string_view data(block_.data(), static_cast<size_t>(got));
    wire_.HeaderData = OffsetHeader(position_);
    Extent extent;
    extent.header_start = wire_.BytesWritten();
    wire_.ZSendBinaryHeader(ZDATA);
    bool ok;
    if (streaming_ && !resync_wait_ack_) {
      ok = wire_.ZSendData(data, ZCRCE, block_size_);
    } else {
      ok = wire_.ZSendData(data, ZCRCW, block_size_);
      sending_ = false;
    }
    if (!ok) return Step::kAbort;
    extent.frame_end = wire_.BytesWritten();
    extents_.push_back(extent);
    Hook(kHookDataSent);
    Heard();
    sent_at_[position_] = ++frames_sent_;
    position_ += static_cast<uint32_t>(got);
    if (position_ > sent_to_) {
      sent_to_ = position_;
      Progressed();
    }
    if (position_ >= length_ && !SendEndOfFile()) return Step::kAbort;
    // A header from the receiver (ZRPOS, ZACK) or a cancel interrupts.
    for (int b; (b = wire_.ZReadByte()) >= 0;) {
      if (b == ZPAD || b == CAN) return Step::kWait;
    }
  }
}

Sender::Step Sender::Wait() {
  header_ = wire_.ZGetHeader();
  sending_ = false;
  if (header_.status == kHeaderGood) {
    timeouts_ = 0;
    Heard();
    return Step::kDispatch;
  }
  int16_t st = 0;
  link_.com.ComFlushRx(port_, st);
  if (Stopping() || JunkOnly()) return Step::kAbort;
  switch (header_.status) {
    case kHeaderTimeout:
      if (++timeouts_ >= kMaxTimeouts) return Step::kAbort;
      // After a silence a repeated ZRPOS is a new request.
      resync_budget_ = 0;
      return Step::kSend;
    case kHeaderCancelled:
      return Step::kAbort;
    default:
      return Step::kSend;
  }
}

}  // namespace

void ZmodemSend(ZmodemLink& link, int16_t& port, std::span<const std::string> patterns,
                int16_t& pattern_count, std::span<const int16_t> file_options,
                std::span<TransferFileStatus> status_list, int16_t& file_count,
                int16_t& /*status_variable*/, int16_t& status_word) {
  status_word = 0;
  Sender sender(link, port, status_word);
  sender.Run(patterns, pattern_count, file_options, status_list, file_count);
}

}  // namespace orderkit::zmodem
