#include "platform/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>

namespace orderkit::platform {

namespace {

class ConsoleOrBell final : public Speaker {
 public:
  void Tone(int hz, int ticks) override {
    const int ms = ticks * 1000 * 10 / 182;
    // KDMKTONE: period in the low word (PIT clock / hz), duration in ms above.
    const unsigned long arg = (static_cast<unsigned long>(ms) << 16) |
                              static_cast<unsigned long>(1193180 / (hz > 0 ? hz : 1));
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, KDMKTONE, arg) == 0) {
      struct timespec ts {
        ms / 1000, (ms % 1000) * 1000000L
      };
      nanosleep(&ts, nullptr);
      return;
    }
    // Without tones, the first of the alert's two tones rings the bell.
    if (!rang_ && isatty(STDOUT_FILENO)) {
      const char bel = '\a';
      ssize_t ignored = write(STDOUT_FILENO, &bel, 1);
      (void)ignored;
    }
    rang_ = !rang_;
  }

 private:
  bool rang_ = false;
};

}  // namespace

Speaker& TerminalSpeaker() {
  static ConsoleOrBell speaker;
  return speaker;
}

}  // namespace orderkit::platform
