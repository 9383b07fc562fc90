#pragma once
// The lock files that dialers on this system agree on: before a program
// opens a tty it creates "LCK..<device>" in the system's lock folder,
// holding its process id as ten characters and a newline, and removes it
// when it closes the tty. A lock whose process is gone is stale and may be
// removed by whoever finds it.
//
// Device names: the path is followed through its links to the device
// itself; the name is the part after /dev/ with each '/' turned into '_'
// (/dev/ttyS0 gives LCK..ttyS0, /dev/pts/3 gives LCK..pts_3, and a
// /dev/serial/by-id link gives the name of the device it points at).
// Other programs name a device's lock differently (OtherLockFileNames); a
// live lock under such a name is honoured too, but never taken or removed.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/outcome.h"

namespace orderkit::serial {

// /run/lock when it is a folder, else /var/lock.
std::string SystemLockFolder();

// "LCK.." and the device name of `device_path`; "" when the path does not
// lead to anything (nothing to lock: the open will fail by itself).
std::string LockFileName(const std::string& device_path);

// Names that other programs may give the same device's lock: after the
// path as given (a link's own name, /dev/ stripped, else the whole absolute
// path with each '/' as '_'), and the last part alone of the path and of
// the device (the short form some dialers use: LCK..3 for /dev/pts/3).
// Never LockFileName itself; none twice.
std::vector<std::string> OtherLockFileNames(const std::string& device_path);

// The live process, other than this one, that holds lock file `name` in
// `folder`; 0 when there is none (no file, a stale or unreadable one).
pid_t LiveHolder(const std::string& folder, const std::string& name);

// What a lock file holds for process `pid`: "%10d\n".
std::string LockFileText(pid_t pid);

// The process id in a lock file's text: decimal digits after optional
// blanks (the usual form), or four bytes of a binary id (an old form);
// 0 when it is neither.
pid_t ParseLockFile(const std::string& text);

// Removes the lock files this process holds, without any check: for the
// ways out that cannot close the ports in order (a crash, a stop request
// the loop did not act on). Taking a lock adds it to the last cleanup
// (platform/cleanup.h). Async-signal-safe.
void RemoveHeldLocksNow();

// Our lock on one device, held from a successful Acquire until Release or
// destruction. Not copyable; movable.
class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock() { Release(); }
  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Honours a lock of another live process, removes a stale one, then
  // creates ours (exclusively, mode 0644). Success: our lock file is in
  // place, and the value says what was found on the way ("stale lock of
  // process 99 removed"), "" when all went as usual. EBUSY: a live process
  // (or a lock file we cannot read) holds the device ("locked by process
  // 1234"). Any other errno: nobody else holds it, but we could not make
  // ours ("no lock file taken (Permission denied)").
  platform::OutcomeOf<std::string> Acquire(const std::string& folder, const std::string& name);

  // Removes our lock file, if it is still ours.
  void Release();

  bool Held() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;  // our lock file while held
  dev_t dev_ = 0;     // and its identity, so we never remove another's
  ino_t ino_ = 0;
};

}  // namespace orderkit::serial
