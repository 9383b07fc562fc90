#pragma once
// Two pseudo-terminals joined by a relay thread, the way a sender on one
// serial port meets a receiver on the far end of a line: the sender opens
// SenderPath(), the receiver runs with ReceiverFd() as its stdin and
// stdout. The relay can throttle to a line speed and corrupt or drop bytes
// in both directions, and counts what it forwards. Which bytes the noise
// hits depends only on the seed, the direction and the byte's offset in
// that direction, not on how the bytes happen to arrive, so a seed always
// hits the same bytes. Header-only so the
// benchmark can use it too. Also: running a child program in a directory
// with a time limit.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.h"

namespace orderkit::zmodem::testing {

// The two streams as the ends saw them: what the sender wrote (before any
// noise) and what reached the sender (after it), and for each write to the
// sender how many of the sender's bytes the relay had taken by then.
struct PtyLinkRecord {
  std::string forward, back;
  struct Mark {
    size_t back_end = 0;      // back.size() after the write
    size_t forward_read = 0;  // forward.size() at that moment
  };
  std::vector<Mark> marks;
};

struct PtyLinkOptions {
  int64_t bytes_per_second = 0;  // 0: as fast as the ptys go
  double corrupt_rate = 0;       // share of bytes changed, each way
  double drop_rate = 0;          // share of bytes lost, each way
  uint64_t seed = 1;
  size_t unthrottled_room = 65536;  // bytes the relay holds per direction
  std::string* trace = nullptr;     // both directions as read, before any noise
  PtyLinkRecord* record = nullptr;  // read once the link is gone
};

class PtyLink {
 public:
  using Options = PtyLinkOptions;

  struct Counts {
    int64_t forwarded = 0;  // bytes that left the relay
    int64_t corrupted = 0;
    int64_t dropped = 0;
  };
  // Throttled: the line time the relay lost while it held bytes (it was
  // not scheduled for longer than its credit covers), in seconds; and
  // when the first byte of the sender's left the relay (steady clock; the
  // epoch while none has).
  double ForwardLostSeconds() const { return lost_b_us_.load() / 1e6; }
  std::chrono::steady_clock::time_point FirstForward() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(first_b_.load()));
  }
  // Which side held a stopped line up, in seconds: the longest the relay
  // thread went between two turns (it was not scheduled), and the longest
  // the receiver took none of the sender's bytes the line would have
  // carried (its input full: it did not read).
  double LongestRelayGapSeconds() const { return longest_gap_us_.load() / 1e6; }
  double LongestReceiverStallSeconds() const { return longest_refused_us_.load() / 1e6; }

  explicit PtyLink(Options options = Options()) : options_(options) {
    ok_ = a_.ok() && b_.ok();
    if (ok_) thread_ = std::thread([this] { Run(); });
  }
  ~PtyLink() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  bool ok() const { return ok_; }
  const std::string& SenderPath() const { return a_.path(); }
  int ReceiverFd() const { return b_.slave(); }
  // The sender's end as a descriptor, for a sender that runs on its stdio.
  int SenderFd() const { return a_.slave(); }
  // Sender to receiver, and back.
  Counts Forward() const { return {to_b_.load(), corrupted_b_.load(), dropped_b_.load()}; }
  Counts Back() const { return {to_a_.load(), corrupted_a_.load(), dropped_a_.load()}; }

 private:
  // The noise of one direction: what happens to the byte at an offset is
  // drawn from a generator seeded with the seed, the direction and that
  // offset alone.
  class ByteNoise {
   public:
    struct Hit {
      bool drop = false;
      uint8_t flip = 0;  // XORed into the byte; 0: left alone
    };

    ByteNoise(uint64_t seed, uint64_t direction) : key_(Mix(Mix(seed) ^ direction)) {}

    Hit At(uint64_t offset, double drop_rate, double corrupt_rate) const {
      uint64_t state = Mix(key_ ^ Mix(offset + 1));
      Hit hit;
      hit.drop = Chance(state, drop_rate);
      if (!hit.drop && Chance(state, corrupt_rate)) {
        hit.flip = static_cast<uint8_t>(1 + Draw(state) % 255);
      }
      return hit;
    }

   private:
    // SplitMix64's finaliser: spreads nearby keys over the whole range.
    static uint64_t Mix(uint64_t x) {
      x += 0x9E3779B97F4A7C15ull;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
      return x ^ (x >> 31);
    }
    static uint64_t Draw(uint64_t& state) {
      state = Mix(state);
      return state;
    }
    static bool Chance(uint64_t& state, double p) {
      return p > 0 && (Draw(state) >> 11) * (1.0 / 9007199254740992.0) < p;
    }

    uint64_t key_;
  };

  struct Direction {
    Direction(int from_fd, int to_fd, ByteNoise byte_noise, std::atomic<int64_t>* forwarded_count,
              std::atomic<int64_t>* corrupted_count, std::atomic<int64_t>* dropped_count)
        : from(from_fd),
          to(to_fd),
          noise(byte_noise),
          forwarded(forwarded_count),
          corrupted(corrupted_count),
          dropped(dropped_count) {}
    int from = -1, to = -1;
    ByteNoise noise;
    uint64_t offset = 0;  // bytes read from `from` so far
    std::string pending;
    double credit = 0;
    std::atomic<int64_t>* forwarded = nullptr;
    std::atomic<int64_t>* corrupted = nullptr;
    std::atomic<int64_t>* dropped = nullptr;
    std::string* trace = nullptr;
    std::atomic<int64_t>* lost_us = nullptr;
    std::atomic<int64_t>* first = nullptr;
    // Since when the far side has refused bytes; 0: it takes them.
    int64_t refused_since_us = 0;
    std::atomic<int64_t>* longest_refused_us = nullptr;
  };
  static constexpr double kCreditCap = 16.0;  // bytes the relay may catch up at once

  // Moves what may move now; true when something moved.
  bool Step(Direction& d, double elapsed_s) {
    bool moved = false;
    // Take little at a time when throttled, so the back-pressure stays
    // with the sender's queues as on a real line.
    const size_t room = options_.bytes_per_second > 0 ? 64 : options_.unthrottled_room;
    if (d.pending.size() < room) {
      char buf[65536];
      const ssize_t n = ::read(d.from, buf, room - d.pending.size());
      if (n > 0) {
        if (options_.record && d.from == a_.master()) options_.record->forward.append(buf, n);
        for (ssize_t i = 0; i < n; ++i) {
          const ByteNoise::Hit hit =
              d.noise.At(d.offset++, options_.drop_rate, options_.corrupt_rate);
          if (hit.drop) {
            ++*d.dropped;
            continue;
          }
          char c = buf[i];
          if (hit.flip != 0) {
            c = static_cast<char>(c ^ static_cast<char>(hit.flip));
            ++*d.corrupted;
          }
          d.pending.push_back(c);
        }
        moved = true;
        if (d.trace) {
          d.trace->append(d.from == a_.master() ? "\n>> " : "\n<< ");
          d.trace->append(std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count()) +
                          " ");
          d.trace->append(buf, static_cast<size_t>(n));
        }
      }
    }
    size_t allowed = d.pending.size();
    if (options_.bytes_per_second > 0) {
      const double credit = d.credit + elapsed_s * options_.bytes_per_second;
      d.credit = std::min(credit, kCreditCap);
      // Held bytes that the cap kept back: line time the relay did not
      // offer because it ran too late.
      if (!d.pending.empty() && credit > kCreditCap && d.lost_us) {
        *d.lost_us += static_cast<int64_t>((credit - kCreditCap) * 1e6 /
                                           static_cast<double>(options_.bytes_per_second));
      }
      allowed = std::min(allowed, static_cast<size_t>(d.credit));
    }
    if (allowed > 0) {
      const ssize_t n = ::write(d.to, d.pending.data(), allowed);
      if (n > 0) {
        if (d.first && *d.forwarded == 0) {
          *d.first = std::chrono::steady_clock::now().time_since_epoch().count();
        }
        if (options_.record && d.to == a_.master()) {
          PtyLinkRecord& r = *options_.record;
          r.back.append(d.pending, 0, static_cast<size_t>(n));
          r.marks.push_back({r.back.size(), r.forward.size()});
        }
        d.pending.erase(0, static_cast<size_t>(n));
        *d.forwarded += n;
        d.credit -= static_cast<double>(n);
        moved = true;
      }
      NoteRefusal(d, n > 0);
    }
    return moved;
  }

  static int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  static void NoteRefusal(Direction& d, bool took) {
    if (!d.longest_refused_us) return;
    const int64_t now = NowUs();
    if (d.refused_since_us == 0) {
      if (!took) d.refused_since_us = now;
      return;
    }
    // Until the far side takes bytes again, or so far.
    if (now - d.refused_since_us > d.longest_refused_us->load()) {
      *d.longest_refused_us = now - d.refused_since_us;
    }
    if (took) d.refused_since_us = 0;
  }

  void Run() {
    Direction ab(a_.master(), b_.master(), ByteNoise(options_.seed, 0), &to_b_, &corrupted_b_,
                 &dropped_b_);
    Direction ba(b_.master(), a_.master(), ByteNoise(options_.seed, 1), &to_a_, &corrupted_a_,
                 &dropped_a_);
    if (options_.trace) ab.trace = ba.trace = options_.trace;
    ab.lost_us = &lost_b_us_;
    ab.first = &first_b_;
    ab.longest_refused_us = &longest_refused_us_;
    auto last = std::chrono::steady_clock::now();
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      const double elapsed = std::chrono::duration<double>(now - last).count();
      last = now;
      const auto gap_us = static_cast<int64_t>(elapsed * 1e6);
      if (gap_us > longest_gap_us_.load()) longest_gap_us_ = gap_us;
      const bool moved_ab = Step(ab, elapsed);
      const bool moved_ba = Step(ba, elapsed);
      if (moved_ab || moved_ba) continue;
      // Bytes held back (throttled, or a side that does not read) are
      // tried again after a millisecond; a pty master may poll writable
      // while its slave's input is full.
      pollfd fds[2] = {{a_.master(), POLLIN, 0}, {b_.master(), POLLIN, 0}};
      const bool holding = !ab.pending.empty() || !ba.pending.empty();
      ::poll(fds, 2, holding ? 1 : 20);
    }
  }

  Options options_;
  bool ok_ = false;
  // The sender's line and the receiver's.
  orderkit::testing::PtyPair a_{B115200}, b_{B115200};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> to_a_{0}, to_b_{0}, corrupted_a_{0}, corrupted_b_{0}, dropped_a_{0},
      dropped_b_{0}, lost_b_us_{0}, first_b_{0}, longest_gap_us_{0}, longest_refused_us_{0};
  std::thread thread_;
};

struct ChildResult {
  bool exited = false;  // false: killed at the time limit
  int exit_code = -1;
  double cpu_seconds = 0;  // user + system
  double system_seconds = 0;
  int64_t wakeups = 0;  // voluntary context switches, every thread
};

// Starts `argv` in `dir` with stdin and stdout on `io_fd` (-1: leave them)
// and stderr into `err_path`.
inline pid_t StartChild(const std::vector<std::string>& argv, const std::string& dir, int io_fd,
                        const std::string& err_path) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
  if (io_fd >= 0) {
    ::dup2(io_fd, 0);
    ::dup2(io_fd, 1);
  }
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err >= 0) ::dup2(err, 2);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Waits for the child, killing it once `limit_ms` have passed.
inline ChildResult WaitChild(pid_t pid, int limit_ms) {
  ChildResult r;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  int status = 0;
  struct rusage ru {};
  for (;;) {
    const pid_t got = ::wait4(pid, &status, WNOHANG, &ru);
    if (got == pid) break;
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &ru);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.exited = WIFEXITED(status);
  r.exit_code = r.exited ? WEXITSTATUS(status) : -1;
  r.wakeups = ru.ru_nvcsw;
  r.system_seconds = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  r.cpu_seconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + r.system_seconds;
  return r;
}

}  // namespace orderkit::zmodem::testing
