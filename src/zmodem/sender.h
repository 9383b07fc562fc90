#pragma once
// ZmodemSend: uploads the files that match a list of file patterns to a
// ZMODEM receiver on an open port of the serial port service, from the
// first ZRQINIT to the receiver's ZFIN and the closing "OO".
#include <cstdint>
#include <span>
#include <string>

#include "platform/clock.h"
#include "serial/com_service.h"
#include "zmodem/wire.h"

namespace orderkit::zmodem {

// One entry of the caller's status list: the path name (lower case,
// filled with spaces) and whether the file went through (1) or not (0).
struct TransferFileStatus {
  char name[64];
  int16_t completed;
};
static_assert(sizeof(TransferFileStatus) == 66);

// Codes the sender passes to its status hook, besides the type of every
// good header it receives (before it acts on it).
constexpr int16_t kHookLinePrepared = 998;  // before the first ZRQINIT
constexpr int16_t kHookZrqinitSent = 0;     // after each ZRQINIT
constexpr int16_t kHookFileOpened = 4;      // before its ZFILE
constexpr int16_t kHookDataSent = 10;       // after each data subpacket
constexpr int16_t kHookEofSent = 11;        // after each ZEOF
constexpr int16_t kHookFinSent = 8;         // after the sender's ZFIN
constexpr int16_t kHookFileError = 12;      // a file cannot be opened or read
constexpr int16_t kHookTransferEnd = 999;   // before the port settings go back

// Status words of ZmodemSend besides 0 (success) and the port service's
// errors from its start checks.
constexpr int16_t kZmodemAborted = -1;
constexpr int16_t kZmodemNoFiles = 258;
// kStatusQueuesTooSmall (-20): the two queues hold fewer than 4096 bytes.

constexpr int kMaxListedFiles = 150;

// What a transfer asks of the program around it while it runs; the order
// call implements it.
class TransferHost {
 public:
  virtual ~TransferHost() = default;
  // Called at the points above; lets the caller's events run.
  virtual void TransferStatus(int16_t& code) = 0;
  // How to wait for received bytes (ZWire::InputWait).
  virtual void WaitForInput(int64_t until_ms) = 0;
  // True once the user has confirmed a Cancel (it is set while events run,
  // in TransferStatus or WaitForInput). The transfer then ends as aborted,
  // at once, with the cancel sequence.
  virtual bool CancelRequested() = 0;
};

// What a transfer needs around it.
struct ZmodemLink {
  serial::ComService& com;
  const platform::Clock& clock;
  // None: no status calls, waits block on the service, no Cancel.
  TransferHost* host = nullptr;
  // How long the transmit queue may go without a byte leaving before the
  // line counts as stopped.
  int64_t stall_limit_ms = kStallLimitMs;
};

// Sends the files. `patterns` holds entry 1 first (file names that may
// hold wildcards); trailing spaces are ignored and `pattern_count` entries
// are used. File option 0 goes into
// ZF0 and the low byte of option 1 into ZF1 of every ZFILE. The status
// list (entry 1 first) gets each listed file's lower-case path and its
// completed flag; entries beyond the list are not written. `file_count`
// receives the number of files listed; `status_variable` is not used.
// `status_word`: 0 when the receiver ended the batch, -1 aborted, 258 no
// file matched, -20 queues too small, else the port error of the start
// checks.
void ZmodemSend(ZmodemLink& link, int16_t& port, std::span<const std::string> patterns,
                int16_t& pattern_count, std::span<const int16_t> file_options,
                std::span<TransferFileStatus> status_list, int16_t& file_count,
                int16_t& status_variable, int16_t& status_word);

// Data subpacket size for a speed code: 1024 above 2400 bit/s and for the
// negative codes, 512 at 2400, 256 below.
int BlockSizeForSpeed(int16_t speed_code);

}  // namespace orderkit::zmodem
