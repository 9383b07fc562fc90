// ZmodemSend against a scripted receiver on a virtual line and a manual clock.
#include "zmodem/sender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "receiver_fixture.h"
#include "zmodem/codec.h"
#include "zmodem/file_info.h"

namespace orderkit::zmodem {
namespace {

using testing::PatternBytes;
using testing::Printable;
using testing::SenderRig;
using testing::SentFrame;
using testing::TempDir;

std::string Name(const TransferFileStatus& e) {
  std::string s(e.name, sizeof e.name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<uint32_t> Offsets(const std::vector<const SentFrame*>& frames) {
  std::vector<uint32_t> out;
  for (const SentFrame* f : frames) out.push_back(f->Offset());
  return out;
}

// The data subpackets that followed ZDATA headers, in order.
std::vector<const SentFrame*> DataAfterZdata(const testing::ScriptedReceiver& r) {
  std::vector<const SentFrame*> out;
  int last = -1;
  for (const SentFrame& f : r.frames) {
    if (f.kind == SentFrame::kBinary) last = f.type;
    if (f.kind == SentFrame::kData && last == ZDATA) out.push_back(&f);
  }
  return out;
}

TEST(Sender, StreamsWithCrc32ToAFullDuplexReceiver) {
  TempDir dir;
  const std::string data = PatternBytes(1300);
  dir.Write("ORDER.DAT", data);
  SenderRig rig;
  rig.receiver->zrinit_flags = 0x23;
  const auto r = rig.Send({dir.path() + "/order.dat"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file_count, 1);
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_EQ(rig.receiver->files[0].name, "order.dat");
  EXPECT_TRUE(rig.receiver->files[0].bytes == data);
  EXPECT_TRUE(rig.receiver->got_over_and_out);
  EXPECT_EQ(rig.receiver->acks_sent, 0);
  for (const SentFrame* f : rig.receiver->FramesOf(SentFrame::kBinary)) {
    EXPECT_EQ(f->format, 'C') << "type " << f->type;
    EXPECT_TRUE(f->crc_ok) << "type " << f->type;
  }
  const auto data_frames = DataAfterZdata(*rig.receiver);
  ASSERT_EQ(data_frames.size(), 2u);
  for (const SentFrame* f : data_frames) {
    EXPECT_EQ(f->end, ZCRCE);
    EXPECT_TRUE(f->crc_ok);
  }
  EXPECT_EQ(data_frames[0]->payload.size(), 1024u);
  EXPECT_EQ(data_frames[1]->payload.size(), 276u);
  EXPECT_EQ(Offsets(rig.receiver->FramesOf(SentFrame::kBinary, ZDATA)),
            (std::vector<uint32_t>{0, 1024}));
  EXPECT_EQ(Offsets(rig.receiver->FramesOf(SentFrame::kBinary, ZEOF)),
            (std::vector<uint32_t>{1300}));
  // ZF0 = 0 and ZF1 = 1 from the file options.
  const auto zfile = rig.receiver->FramesOf(SentFrame::kBinary, ZFILE);
  ASSERT_EQ(zfile.size(), 1u);
  EXPECT_EQ(zfile[0]->data, (HeaderBytes{0, 0, 1, 0}));
  EXPECT_EQ(r.hooks, (std::vector<int16_t>{998, 0, 1, 4, 9, 10, 10, 11, 1, 8, 8, 999}));
  EXPECT_EQ(Name(r.list[0]), ZLower(dir.path()) + "/order.dat");
  EXPECT_EQ(r.list[0].completed, 1);
  EXPECT_EQ(r.list[1].completed, -7) << "an entry beyond the files is left alone";
}

TEST(Sender, AnnouncesNameLengthDateAndTotals) {
  TempDir dir;
  const std::string path = dir.Write("order.dat", std::string(1234, 'x'));
  // 20 May 1996 14:30:00 local time.
  struct tm tm {};
  tm.tm_year = 96;
  tm.tm_mon = 4;
  tm.tm_mday = 20;
  tm.tm_hour = 14;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  SenderRig rig;
  const auto r = rig.Send({dir.path() + "/ORDER.DAT   "});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_EQ(rig.receiver->files[0].info, "1234 6150100750 0 0 1 1234 0");
}

TEST(Sender, WaitsForEachAckWithoutStreaming) {
  struct Case {
    uint8_t flags;
    char format;
  } cases[] = {{0x00, 'A'}, {CANOVIO, 'A'}, {CANFDX, 'A'}, {CANOVIO | CANFC32, 'C'}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string data = PatternBytes(3000, c.flags + 5);
    dir.Write("f.bin", data);
    SenderRig rig;
    rig.receiver->zrinit_flags = c.flags;
    const auto r = rig.Send({dir.path() + "/f.bin"});
    EXPECT_EQ(r.status, 0) << "flags " << int(c.flags);
    ASSERT_EQ(rig.receiver->files.size(), 1u) << "flags " << int(c.flags);
    EXPECT_TRUE(rig.receiver->files[0].bytes == data) << "flags " << int(c.flags);
    for (const SentFrame* f : rig.receiver->FramesOf(SentFrame::kBinary)) {
      EXPECT_EQ(f->format, c.format) << "flags " << int(c.flags) << " type " << f->type;
    }
    const auto data_frames = DataAfterZdata(*rig.receiver);
    ASSERT_EQ(data_frames.size(), 3u) << "flags " << int(c.flags);
    for (size_t k = 0; k < data_frames.size(); ++k) {
      EXPECT_EQ(data_frames[k]->end, ZCRCW) << "flags " << int(c.flags);
      EXPECT_TRUE(data_frames[k]->xon_after) << "flags " << int(c.flags);
      EXPECT_EQ(data_frames[k]->acks_before, static_cast<int>(k))
          << "flags " << int(c.flags) << ": subpacket " << k << " went out before its ZACK";
    }
  }
}

TEST(Sender, EscapesEveryControlByteForEscctl) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 512; ++i) data.push_back(static_cast<char>(i));
  data += "@\r@\r";
  dir.Write("all.bin", data);
  SenderRig rig;
  rig.receiver->zrinit_flags = 0x23 | ESCCTL;
  const auto r = rig.Send({dir.path() + "/all.bin"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_TRUE(rig.receiver->files[0].bytes == data);
  // From the ZFILE on: no plain control byte (with or without bit 7) in
  // binary headers or data but the ZDLE prefix and the XON after ZCRCW.
  bool after_zrinit = false;
  int escaped_controls = 0;
  for (const SentFrame& f : rig.receiver->frames) {
    if (f.kind == SentFrame::kBinary && f.type == ZFILE) after_zrinit = true;
    if (!after_zrinit || (f.kind != SentFrame::kBinary && f.kind != SentFrame::kData)) continue;
    const size_t end = f.xon_after ? f.raw.size() - 1 : f.raw.size();
    for (size_t i = 0; i < end; ++i) {
      const unsigned char b = static_cast<unsigned char>(f.raw[i]);
      if (b == ZDLE) {
        ++i;
        ++escaped_controls;
        continue;
      }
      EXPECT_NE(b & 0x60, 0) << "plain control byte " << int(b) << " in " << Printable(f.raw);
    }
  }
  EXPECT_GE(escaped_controls, 128);
}

TEST(Sender, BlockSizeFollowsTheLineSpeed) {
  struct Case {
    int16_t speed;
    size_t block;
  } cases[] = {{2400, 512}, {1200, 256}, {300, 256}, {9600, 1024}, {-384, 1024}, {-1152, 1024}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<size_t>(BlockSizeForSpeed(c.speed)), c.block) << c.speed;
    TempDir dir;
    dir.Write("f.bin", PatternBytes(1500));
    SenderRig rig(c.speed);
    const auto r = rig.Send({dir.path() + "/f.bin"});
    EXPECT_EQ(r.status, 0) << c.speed;
    const auto data_frames = DataAfterZdata(*rig.receiver);
    ASSERT_FALSE(data_frames.empty()) << c.speed;
    EXPECT_EQ(data_frames[0]->payload.size(), c.block) << c.speed;
  }
}

TEST(Sender, EmptyFileGetsZeofAtOnce) {
  TempDir dir;
  dir.Write("empty", "");
  SenderRig rig;
  const auto r = rig.Send({dir.path() + "/empty"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(rig.receiver->FramesOf(SentFrame::kBinary, ZDATA).empty());
  EXPECT_EQ(Offsets(rig.receiver->FramesOf(SentFrame::kBinary, ZEOF)), (std::vector<uint32_t>{0}));
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_TRUE(rig.receiver->files[0].complete);
  EXPECT_EQ(r.list[0].completed, 1);
}

TEST(Sender, ZrposDuringStreamingResendsFromThatOffset) {
  TempDir dir;
  const std::string data = PatternBytes(5000, 9);
  dir.Write("f.bin", data);
  SenderRig rig;
  bool refused = false;
  int last_type = -1;
  rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver& rx) {
    if (f.kind == SentFrame::kBinary) last_type = f.type;
    if (!refused && f.kind == SentFrame::kData && last_type == ZDATA && rx.Expected() == 1024) {
      refused = true;  // as if its CRC had failed
      rx.SendPosition(ZRPOS, 1024);
      return true;
    }
    return false;
  };
  const auto r = rig.Send({dir.path() + "/f.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Offsets(rig.receiver->FramesOf(SentFrame::kBinary, ZDATA)),
            (std::vector<uint32_t>{0, 1024, 1024, 2048, 3072, 4096}));
  const auto data_frames = DataAfterZdata(*rig.receiver);
  ASSERT_EQ(data_frames.size(), 6u);
  EXPECT_TRUE(data_frames[2]->payload == data.substr(1024, 1024));
  // The resent subpacket waits for its ZACK before streaming goes on.
  EXPECT_EQ(data_frames[2]->end, ZCRCW);
  EXPECT_EQ(data_frames[3]->end, ZCRCE);
  EXPECT_EQ(data_frames[3]->acks_before, 1);
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_TRUE(rig.receiver->files[0].bytes == data);
}

TEST(Sender, RepeatsOfAZrposForSubpacketsUnderWayAreAbsorbed) {
  TempDir dir;
  const std::string data = PatternBytes(8000, 13);
  dir.Write("f.bin", data);
  SenderRig rig;
  bool done = false;
  int last_type = -1;
  rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver& rx) {
    if (f.kind == SentFrame::kBinary) last_type = f.type;
    if (!done && f.kind == SentFrame::kData && last_type == ZDATA && rx.Expected() == 3072) {
      // The subpacket at 1024 was bad; 2048 and 3072 were already on the
      // line and each earns the same request again.
      done = true;
      rx.Rewind(1024);
      for (int k = 0; k < 3; ++k) rx.SendPosition(ZRPOS, 1024);
      return true;
    }
    return false;
  };
  const auto r = rig.Send({dir.path() + "/f.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Offsets(rig.receiver->FramesOf(SentFrame::kBinary, ZDATA)),
            (std::vector<uint32_t>{0, 1024, 2048, 3072, 1024, 2048, 3072, 4096, 5120, 6144, 7168}));
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_TRUE(rig.receiver->files[0].bytes == data);
}

// A receiver that stops reading leaves subpackets in the transmit queue;
// when it asks for a reposition, the queue is discarded and the next bytes
// on the line are the ZDATA header for the offset it asked for.
TEST(Sender, ZrposDiscardsWhatIsStillQueued) {
  TempDir dir;
  const std::string data = PatternBytes(64 * 1024, 17);
  dir.Write("f.bin", data);
  SenderRig rig(-1152, 4096);
  size_t taken_at_stop = 0, written_at_zrpos = 0;
  int32_t queued_at_zrpos = 0;
  bool asked = false;
  rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver& rx) {
    if (f.kind == SentFrame::kData && !rx.files.empty() && !rx.stop_reading && !asked) {
      rx.stop_reading = true;
      taken_at_stop = rig.line->Written().size();
    }
    return false;
  };
  auto on_hook = [&](int16_t code) {
    testing::ScriptedReceiver& rx = *rig.receiver;
    if (code != 10 || !rx.stop_reading || asked) return;
    // The line is full once the I/O thread stops moving the queue.
    int32_t queued = rig.com->TxQueued(rig.port);
    for (int still = 0; still < 3 && queued > 0;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const int32_t now = rig.com->TxQueued(rig.port);
      still = now == queued ? still + 1 : 0;
      queued = now;
    }
    if (queued == 0) return;
    asked = true;
    queued_at_zrpos = queued;
    written_at_zrpos = rig.line->Written().size();
    // What is on the line up to here is lost to the receiver, which hunts
    // for the next header.
    rx.lose_bytes = written_at_zrpos - taken_at_stop;
    rx.SendPosition(ZRPOS, rx.Expected());
    rx.Pump();
  };
  rig.receiver->on_wait = [&](testing::ScriptedReceiver& rx) {
    if (asked) rx.stop_reading = false;
  };
  const auto r = rig.Send({dir.path() + "/f.bin"}, 2, on_hook);
  ASSERT_TRUE(asked) << "the line never filled";
  EXPECT_GT(queued_at_zrpos, 0);
  const std::string after = rig.line->Written().substr(written_at_zrpos);
  // The frame the flush cut is closed first: plain bytes for a header the
  // receiver may be reading, then an empty subpacket ending ZCRCE for a
  // data subpacket, so the next header is not taken for part of either.
  std::string expected(12, 'A');
  AppendDataSubpacket(expected, {}, ZCRCE, 32, false);
  expected += EncodeBinaryHeader(ZDATA, OffsetHeader(1024), 32, false);
  EXPECT_EQ(Printable(after.substr(0, expected.size())), Printable(expected))
      << queued_at_zrpos << " bytes were queued at the ZRPOS";
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_TRUE(rig.receiver->files[0].bytes == data);
}

TEST(Sender, SkippedFileIsNotCompleted) {
  TempDir dir;
  dir.Write("a.dat", "first");
  dir.Write("b.dat", "second");
  SenderRig rig;
  rig.receiver->skip_names = {"a.dat"};
  const auto r = rig.Send({dir.path() + "/*.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(rig.receiver->FramesOf(SentFrame::kBinary, ZFILE).size(), 2u);
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_EQ(rig.receiver->files[0].bytes, "second");
  EXPECT_EQ(r.list[0].completed, 0);
  EXPECT_EQ(r.list[1].completed, 1);
}

TEST(Sender, RepeatedZrinitBeforeTheFirstZrposIsPassedOver) {
  TempDir dir;
  dir.Write("f.bin", PatternBytes(2000));
  SenderRig rig;
  rig.receiver->repeat_first_zrinit = 1;
  const auto r = rig.Send({dir.path() + "/f.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(rig.receiver->FramesOf(SentFrame::kBinary, ZFILE).size(), 1u);
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_TRUE(rig.receiver->files[0].complete);
}

TEST(Sender, RepeatedZrinitAfterALaterZfileDoesNotSkipThatFile) {
  TempDir dir;
  dir.Write("a.dat", "first");
  dir.Write("b.dat", "second");
  SenderRig rig;
  int zfiles = 0;
  rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver& rx) {
    if (f.kind == SentFrame::kBinary && f.type == ZFILE && ++zfiles == 2) {
      rx.SendHex(ZRINIT, {0, 0, 0, rx.zrinit_flags});  // as if the ZFILE went astray
    }
    return false;
  };
  const auto r = rig.Send({dir.path() + "/*.dat"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(rig.receiver->files.size(), 2u);
  EXPECT_EQ(rig.receiver->files[1].bytes, "second");
  EXPECT_EQ(r.list[1].completed, 1);
}

TEST(Sender, SilentLineGivesUpAfterFiveZrqinit) {
  TempDir dir;
  dir.Write("f.bin", "x");
  SenderRig rig;
  rig.receiver->mute = true;
  const auto r = rig.Send({dir.path() + "/f.bin"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(rig.receiver->FramesOf(SentFrame::kHex, ZRQINIT).size(), 5u);
  ASSERT_FALSE(rig.receiver->frames.empty());
  EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
  EXPECT_GE(rig.clock.MonotonicMs(), 50000);
  EXPECT_LE(rig.clock.MonotonicMs(), 52000);
  EXPECT_EQ(r.hooks, (std::vector<int16_t>{998, 0, 0, 0, 0, 0, 999}));
}

TEST(Sender, ReceiverCancelStopsTheTransfer) {
  TempDir dir;
  dir.Write("f.bin", PatternBytes(20000));
  SenderRig rig;
  rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver& rx) {
    if (f.kind == SentFrame::kData && rx.Expected() == 0 && !rx.files.empty() &&
        f.payload.size() == 1024) {
      rx.Send(std::string(CancelSequence()));
      return true;
    }
    return false;
  };
  const auto r = rig.Send({dir.path() + "/f.bin"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
  EXPECT_LE(rig.receiver->FramesOf(SentFrame::kBinary, ZDATA).size(), 2u);
  EXPECT_EQ(r.list[0].completed, 0);
}

TEST(Sender, CarrierLossBetweenSubpacketsAborts) {
  TempDir dir;
  dir.Write("f.bin", PatternBytes(5000));
  SenderRig rig;
  const auto r = rig.Send({dir.path() + "/f.bin"}, 2, [&](int16_t code) {
    if (code == kHookDataSent) rig.line->SetDcd(false);
  });
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(rig.receiver->FramesOf(SentFrame::kBinary, ZDATA).size(), 1u);
  EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
  EXPECT_EQ(r.hooks.back(), 999);
}

TEST(Sender, FileThatCannotBeOpenedGetsZferrAndAborts) {
  TempDir dir;
  const std::string path = dir.Write("gone.dat", "soon gone");
  SenderRig rig;
  const auto r = rig.Send({dir.path() + "/gone.dat"}, 2, [&](int16_t code) {
    if (code == kHookLinePrepared) std::remove(path.c_str());
  });
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.hooks, (std::vector<int16_t>{998, 0, 1, 12, 999}));
  EXPECT_EQ(rig.receiver->FramesOf(SentFrame::kHex, ZFERR).size(), 1u);
  EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
}

TEST(Sender, FileThatShrankEndsWhereItEndsNow) {
  TempDir dir;
  const std::string data = PatternBytes(3000, 21);
  const std::string path = dir.Write("f.bin", data);
  SenderRig rig;
  const auto r = rig.Send({dir.path() + "/f.bin"}, 2, [&](int16_t code) {
    if (code == ZRPOS) {
      ASSERT_EQ(truncate(path.c_str(), 1500), 0);
    }
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Offsets(rig.receiver->FramesOf(SentFrame::kBinary, ZEOF)),
            (std::vector<uint32_t>{1500}));
  ASSERT_EQ(rig.receiver->files.size(), 1u);
  EXPECT_TRUE(rig.receiver->files[0].bytes == data.substr(0, 1500));
}

TEST(Sender, NoMatchingFile) {
  TempDir dir;
  SenderRig rig;
  const auto r = rig.Send({dir.path() + "/*.dat"});
  EXPECT_EQ(r.status, 258);
  EXPECT_TRUE(r.hooks.empty());
  ASSERT_EQ(rig.receiver->frames.size(), 1u);
  EXPECT_EQ(rig.receiver->frames[0].kind, SentFrame::kCancel);
  int16_t rx = 0, tx = 0, st = 0;
  rig.com->ComGetBuffers(rig.port, rx, tx, st);
  EXPECT_EQ(rx, 8192);
}

TEST(Sender, PortNotOpenSendsNothing) {
  TempDir dir;
  dir.Write("f.bin", "x");
  SenderRig rig;
  int16_t st = 0;
  rig.com->ComClose(rig.port, st);
  const auto r = rig.Send({dir.path() + "/f.bin"});
  EXPECT_EQ(r.status, -7);
  EXPECT_TRUE(r.hooks.empty());
  EXPECT_TRUE(rig.line->Written().empty());
}

TEST(Sender, QueuesAreSplitDuringTheTransferAndRestoredAfter) {
  TempDir dir;
  dir.Write("f.bin", PatternBytes(3000));
  SenderRig rig;
  int16_t during_rx = 0, during_tx = 0;
  const auto r = rig.Send({dir.path() + "/f.bin"}, 2, [&](int16_t code) {
    int16_t st = 0;
    if (code == kHookLinePrepared) rig.com->ComGetBuffers(rig.port, during_rx, during_tx, st);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(during_rx, 4096);
  EXPECT_EQ(during_tx, 12288);
  int16_t rx = 0, tx = 0, st = 0;
  rig.com->ComGetBuffers(rig.port, rx, tx, st);
  EXPECT_EQ(rx, 8192);
  EXPECT_EQ(tx, 8192);
}

TEST(Sender, ThreeFilesByWildcardInDirectoryOrder) {
  TempDir dir;
  dir.Write("c.dat", std::string(300, 'c'));
  dir.Write("A.DAT", std::string(100, 'a'));
  dir.Write("b.dat", std::string(200, 'b'));
  dir.Write("x.txt", "not this");
  dir.Write(".hidden.dat", "nor this");
  mkdir((dir.path() + "/d.dat").c_str(), 0700);
  SenderRig rig;
  const auto r = rig.Send({dir.path() + "/*.DAT"}, 3);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file_count, 3);
  ASSERT_EQ(rig.receiver->files.size(), 3u);
  const char* names[] = {"a.dat", "b.dat", "c.dat"};
  const char* totals[] = {" 0 0 3 600 0", " 0 0 2 500 0", " 0 0 1 300 0"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rig.receiver->files[i].name, names[i]);
    const std::string& info = rig.receiver->files[i].info;
    EXPECT_NE(info.find(totals[i]), std::string::npos) << info;
    EXPECT_EQ(rig.receiver->files[i].bytes.size(), static_cast<size_t>(100 * (i + 1)));
    EXPECT_EQ(Name(r.list[i]), ZLower(dir.path()) + "/" + names[i]);
    EXPECT_EQ(r.list[i].completed, 1);
  }
}

TEST(Sender, PatternsThatOverflowTheListAddNothing) {
  TempDir dir;
  for (int i = 0; i < 149; ++i) dir.Write("f" + std::to_string(1000 + i), "");
  dir.Write("g1", "");
  dir.Write("g2", "");
  SenderRig rig;
  rig.receiver->mute = true;
  const auto r = rig.Send({dir.path() + "/F*", dir.path() + "/G*", dir.path() + "/g1"}, 1);
  EXPECT_EQ(r.file_count, 150) << "149 f files, g1 and g2 do not fit, then g1 does";
}

TEST(Sender, AnswersAChallengeWithTheSameBytes) {
  TempDir dir;
  dir.Write("f.bin", "abc");
  SenderRig rig;
  bool challenged = false;
  rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver& rx) {
    if (!challenged && f.kind == SentFrame::kHex && f.type == ZRQINIT) {
      challenged = true;
      rx.SendHex(ZCHALLENGE, {0xDE, 0xAD, 0xBE, 0xEF});
      return true;
    }
    if (f.kind == SentFrame::kHex && f.type == ZACK) {
      rx.SendHex(ZRINIT, {0, 0, 0, rx.zrinit_flags});
      return true;
    }
    return false;
  };
  const auto r = rig.Send({dir.path() + "/f.bin"});
  EXPECT_EQ(r.status, 0);
  const auto acks = rig.receiver->FramesOf(SentFrame::kHex, ZACK);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0]->data, (HeaderBytes{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(acks[0]->raw, EncodeHexHeader(ZACK, {0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(Sender, ReceiverThatStopsReadingFailsInsteadOfHanging) {
  TempDir dir;
  dir.Write("big.bin", PatternBytes(400000));
  SenderRig rig(-1152, 4096);
  rig.stall_limit_ms = 200;
  rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver& rx) {
    if (f.kind == SentFrame::kData && !rx.files.empty()) rx.stop_reading = true;
    return false;
  };
  const auto r = rig.Send({dir.path() + "/big.bin"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.hooks.back(), 999);
}

}  // namespace
}  // namespace orderkit::zmodem

namespace orderkit::zmodem {
namespace {

using testing::PatternBytes;
using testing::SenderRig;
using testing::SentFrame;
using testing::TempDir;

// A header that parses as far as its CRC, which is wrong.
const std::string kBadHeader =
    "**\x18"
    "B0900000000dead\r\n";

// A receiver that takes the file's announcement and from then on sends
// only headers that never parse, whenever the sender waits: a burst every
// `gap_ms`, at most `bursts` of them (then it is silent, so a sender that
// does not give up on the junk still ends, after its five time-outs).
struct JunkCase {
  const char* what;
  int64_t gap_ms;
  int bursts;
};

TEST(Sender, ReceiverThatOnlySendsJunkIsGivenUpLikeASilentOne) {
  const JunkCase cases[] = {{"a burst a second", 1000, 400}, {"a fast line", 0, 20000}};
  for (const JunkCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("f.bin", PatternBytes(5000));
    SenderRig rig;
    int64_t junk_from = -1;
    int bursts = 0, bursts_before_cancel = -1;
    rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver&) {
      if (f.kind == SentFrame::kCancel && bursts_before_cancel < 0) bursts_before_cancel = bursts;
      if (junk_from < 0 && f.kind == SentFrame::kBinary && f.type == ZFILE)
        junk_from = rig.clock.MonotonicMs();
      return junk_from >= 0;
    };
    rig.receiver->on_wait = [&](testing::ScriptedReceiver& rx) {
      if (junk_from < 0 || bursts >= c.bursts || bursts_before_cancel >= 0) return;
      ++bursts;
      rig.clock.Advance(c.gap_ms);
      rx.Send(kBadHeader);
    };
    const auto r = rig.Send({dir.path() + "/f.bin"});
    EXPECT_EQ(r.status, -1);
    ASSERT_GE(junk_from, 0) << "the file was never announced";
    EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
    EXPECT_EQ(r.hooks.back(), 999);
    // As long as a silent receiver gets (five waits of ten seconds), and on
    // a fast line of nothing but junk a bounded number of headers.
    EXPECT_LE(rig.clock.MonotonicMs() - junk_from, 52000) << bursts << " bursts";
    EXPECT_LT(bursts, 2000) << "junk headers taken before giving up";
  }
}

// A confirmed Cancel in the wait window while the file is being sent: the
// sender sends the cancel sequence and ends the transfer as failed, both
// between two subpackets and while it waits for the receiver.
TEST(Sender, ConfirmedCancelEndsTheTransferAsFailed) {
  {
    SCOPED_TRACE("between subpackets");
    TempDir dir;
    dir.Write("f.bin", PatternBytes(50000));
    SenderRig rig;
    bool cancel = false;
    rig.cancel_requested = [&] { return cancel; };
    const auto r = rig.Send({dir.path() + "/f.bin"}, 2, [&](int16_t code) {
      if (code == kHookDataSent) cancel = true;
    });
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(rig.receiver->FramesOf(SentFrame::kBinary, ZDATA).size(), 1u);
    EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
    EXPECT_EQ(r.hooks.back(), 999);
    EXPECT_EQ(r.list[0].completed, 0);
  }
  {
    SCOPED_TRACE("waiting for the receiver");
    TempDir dir;
    dir.Write("f.bin", PatternBytes(5000));
    SenderRig rig;
    int64_t cancelled_at = -1;
    rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver&) {
      if (f.kind == SentFrame::kBinary && f.type == ZFILE) rig.receiver->mute = true;
      return false;
    };
    rig.cancel_requested = [&] {
      if (cancelled_at < 0 && rig.receiver->mute &&
          rig.clock.MonotonicMs() >= rig.receiver->frames.back().at_ms + 3000)
        cancelled_at = rig.clock.MonotonicMs();
      return cancelled_at >= 0;
    };
    const auto r = rig.Send({dir.path() + "/f.bin"});
    EXPECT_EQ(r.status, -1);
    ASSERT_GE(cancelled_at, 0);
    EXPECT_LE(rig.clock.MonotonicMs() - cancelled_at, 500) << "the wait was not cut short";
    EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
    EXPECT_EQ(rig.receiver->FramesOf(SentFrame::kHex, ZRQINIT).size(), 1u);
  }
}

}  // namespace
}  // namespace orderkit::zmodem

namespace orderkit::zmodem {
namespace {

using testing::PatternBytes;
using testing::SenderRig;
using testing::SentFrame;
using testing::TempDir;

// A link that stops carrying data to the receiver once the file was
// announced, while the receiver's repeated ZRINIT still comes back: each
// is a good header that asks for nothing new. The upload ends as failed
// once nothing has moved for as long as a silent receiver is given, not
// when the receiver gives up (here after an hour).
TEST(Sender, ReceiverThatRepeatsZrinitAndNeverAcknowledgesIsGivenUp) {
  TempDir dir;
  dir.Write("f.bin", PatternBytes(5000));
  SenderRig rig;
  int64_t announced_at = -1;
  int zrinits = 0;
  rig.receiver->intercept = [&](const SentFrame& f, testing::ScriptedReceiver&) {
    if (announced_at < 0 && f.kind == SentFrame::kBinary && f.type == ZFILE)
      announced_at = rig.clock.MonotonicMs();
    return announced_at >= 0;  // the ZFILE and what follows never arrive
  };
  rig.receiver->on_wait = [&](testing::ScriptedReceiver& rx) {
    if (announced_at < 0 || zrinits >= 1200) return;
    if (!rx.frames.empty() && rx.frames.back().kind == SentFrame::kCancel) return;
    ++zrinits;
    rig.clock.Advance(3000);
    rx.SendHex(ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32});
  };
  const auto r = rig.Send({dir.path() + "/f.bin"});
  EXPECT_EQ(r.status, -1);
  ASSERT_GE(announced_at, 0) << "the file was never announced";
  EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
  EXPECT_EQ(r.hooks.back(), 999);
  EXPECT_EQ(rig.receiver->FramesOf(SentFrame::kBinary, ZFILE).size(), 1u);
  const int64_t took = rig.clock.MonotonicMs() - announced_at;
  EXPECT_GE(took, 50000 - 3000) << zrinits << " ZRINITs";
  EXPECT_LE(took, 50000 + 3000 + 250) << zrinits << " ZRINITs";
}

}  // namespace
}  // namespace orderkit::zmodem
