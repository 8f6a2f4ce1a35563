// SPU diagnostics and the audio trace: the event ring's wrap and what key-on, key-off and
// the interrupt record; the register and voice views; the taps' level rules; the audio
// event ring's wrap and the pump counters.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_diag.h"
#include "tests/spu/spu_test_util.h"

// Each SpuDiag test starts on a freshly reset SPU at cycle 0, so event totals and register views
// can be checked as exact numbers. The AudioTrace tests use no fixture: the trace's counters and
// rings are shared by the whole process, so each test calls audio_trace_init before it counts
// anything.
class SpuDiag : public ::testing::Test {
 protected:
  void SetUp() override { spu_test_reset(); }
};

TEST_F(SpuDiag, EventRingKeepsTheNewestMillion) {
  EXPECT_EQ(spu_event_total(), 0u) << "the SPU's reset empties the ring";
  // One event more than the ring holds: sequence numbers run from 0 to 1,048,576, so the last
  // write displaces number 0 and the oldest entry left is number 1. The loop index goes in as the
  // address, which ties each entry to its sequence number.
  for (uint32_t i = 0; i < SPU_EVENT_RING_ENTRIES + 1; i++) spu_event_log(SPU_EVENT_END_LOOP, 3, 0, i, 0, 0, 0, 0);
  EXPECT_EQ(spu_event_total(), 1048577u);
  SpuEvent two[2];
  ASSERT_EQ(spu_event_get(two, 2), 2u);
  EXPECT_EQ(two[0].seq, 1048575u);
  EXPECT_EQ(two[1].seq, 1048576u);
  EXPECT_EQ(two[1].address, 1048576u);
  // Room for five more entries than the ring holds, so the returned count must come from the ring
  // and not from the request.
  std::vector<SpuEvent> all(SPU_EVENT_RING_ENTRIES + 5);
  EXPECT_EQ(spu_event_get(all.data(), (uint32_t)all.size()), SPU_EVENT_RING_ENTRIES);
  EXPECT_EQ(all[0].seq, 1u) << "oldest first";
  EXPECT_EQ(spu_event_get(nullptr, 2), 0u);
  EXPECT_EQ(spu_event_get(two, 0), 0u);
  spu_event_reset();
  EXPECT_EQ(spu_event_total(), 0u);
  EXPECT_EQ(spu_event_get(two, 2), 0u) << "nothing of the old entries is seen";
}

TEST_F(SpuDiag, KeysAndTheInterruptAreLogged) {
  psx_machine_frame_set(42);
  // Address registers count units of 8 bytes: 0x0300 here is byte address 0x1800, the form the IRQ
  // event and irq_address report.
  spu_test_w(0x1A4, 0x0300);  // IRQ address, away from the transfer address 0
  spu_test_w(0x1AA, 0x8040);  // on, interrupts enabled
  // The voice view reports a fixed volume doubled, 0x1000 as 0x2000, while the key-on event
  // carries the register value as written.
  spu_test_voice_w(3, 0x0, 0x1000);
  spu_test_voice_w(3, 0x2, 0x0800);
  spu_test_voice_w(3, 0x4, 0x1000);
  // Byte address 0x1000 (0x0200 * 8). The event and cur_addr give bytes, while the voice view's
  // start keeps the register value.
  spu_test_voice_w(3, 0x6, 0x0200);
  spu_test_voice_w(3, 0x8, 0x80FF);
  spu_test_voice_w(3, 0xA, 0x1FC0);
  spu_test_w(0x188, 1u << 3);  // key-on voice 3
  // No sample is mixed between key-on and the checks, so the voice is still active in release and
  // its current address is still the start address.
  spu_test_w(0x18C, 1u << 3);  // key-off voice 3
  // The write still lands in the key-off latch, which therefore reads bit 4 and no longer bit 3.
  // Had it logged an event, the newest three would begin with a key-off and the first check below
  // would fail.
  spu_test_w(0x18C, 1u << 4);  // voice 4 is silent: no event
  spu_test_w(0x1A6, 0x0300);   // a transfer address on the IRQ address
  SpuEvent e[3];
  ASSERT_EQ(spu_event_get(e, 3), 3u);
  EXPECT_EQ(e[0].kind, SPU_EVENT_KEYON);
  EXPECT_EQ(e[0].voice, 3);
  EXPECT_EQ(e[0].address, 0x1000u);
  EXPECT_EQ(e[0].pitch, 0x1000);
  EXPECT_EQ(e[0].adsr_lo, 0x80FF);
  EXPECT_EQ(e[0].vol_r, 0x0800);
  EXPECT_EQ(e[0].frame, 42u);
  EXPECT_EQ(e[1].kind, SPU_EVENT_KEYOFF);
  EXPECT_EQ(e[2].kind, SPU_EVENT_IRQ);
  // 0xFF stands for no voice, since the interrupt came from a transfer address.
  EXPECT_EQ(e[2].voice, 0xFF);
  EXPECT_EQ(e[2].address, 0x1800u);
  EXPECT_EQ(e[2].pitch, 0);

  SpuDebugInfo info;
  spu_debug_info(&info);
  EXPECT_EQ(info.control, 0x8040);
  EXPECT_EQ(info.key_on_count, 1u);
  EXPECT_EQ(info.active_mask, 1u << 3) << "in release";
  SpuVoiceState v;
  spu_get_voice_state(3, &v);
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(v.start, 0x0200);
  EXPECT_EQ(v.cur_addr, 0x1000u);
  EXPECT_EQ(v.env_phase, SPU_ENV_RELEASE);
  EXPECT_EQ(v.cur_vol_l, 0x2000);
  // The struct still holds voice 3's values, so the zeros show that the call overwrites it even
  // for a voice out of range.
  spu_get_voice_state(24, &v);
  EXPECT_EQ(v.active, 0) << "only guest voices";
  EXPECT_EQ(v.start, 0);
  SpuGlobalState g;
  spu_get_global_state(&g);
  EXPECT_EQ(g.control, 0x8040);
  EXPECT_EQ(g.kon_latch, 1u << 3);
  EXPECT_EQ(g.koff_latch, 1u << 4);
  EXPECT_EQ(g.irq_flag, 1);
  EXPECT_EQ(g.irq_address, 0x1800u);
  spu_debug_info(nullptr);
  spu_get_global_state(nullptr);
}

TEST(AudioTrace, TapsCountNonzeroAudibleAndPeak) {
  audio_trace_init();
  struct Case {
    int16_t l, r;
    uint64_t nonzero, audible;
    // Wider than a sample, because the magnitude of -32768 does not fit in 16 bits. The cases also
    // bracket the audible level: a peak of 256 is not audible, 300 is.
    int32_t peak;
  } cases[] = {
      {-32768, 0, 1, 1, 32768},
      {256, -3, 1, 0, 256},
      {0, 0, 0, 0, 0},
      {100, -300, 1, 1, 300},
  };
  for (const Case &c : cases) {
    audio_trace_init();
    const int16_t frame[2] = {c.l, c.r};
    audio_trace_pcm(AUDIO_TAP_CD_IN, frame, 1);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.frames[AUDIO_TAP_CD_IN], 1u) << c.l << " " << c.r;
    EXPECT_EQ(s.nonzero_frames[AUDIO_TAP_CD_IN], c.nonzero);
    EXPECT_EQ(s.audible_frames[AUDIO_TAP_CD_IN], c.audible);
    EXPECT_EQ(s.peak[AUDIO_TAP_CD_IN], c.peak);
  }
  const int16_t frame[2] = {5, 5};
  // A tap past the last, a null buffer and a count of zero are each ignored. Tap 0 is checked
  // because the cases above fed only the CD tap.
  audio_trace_pcm(4, frame, 1);
  audio_trace_pcm(0, nullptr, 1);
  audio_trace_pcm(0, frame, 0);
  EXPECT_EQ(audio_trace_tap_total(0), 0u);
  EXPECT_EQ(audio_trace_tap_total(9), 0u);
}

TEST(AudioTrace, LongBlocksCountLikeFrameByFrame) {
  // Blocks of many lengths (whole groups of frames and a tail), the peak placed in the
  // groups and in the tail, against the same counts taken one frame at a time.
  std::vector<int16_t> pcm;
  for (int i = 0; i < 200; i++) {
    // Left samples span -600 to 599 and right ones -256 to 256, so frames fall on both sides of
    // the audible level and some right samples are zero.
    pcm.push_back((int16_t)((i * 997) % 1200 - 600));
    pcm.push_back((int16_t)(i % 7 == 0 ? 0 : (i * 31) % 513 - 256));
  }
  pcm[2 * 5 + 1] = -32768;  // in the first group
  pcm[2 * 190] = 30000;     // in a tail
  // Length 190 stops just short of the 30000 in frame 190, and 191 ends on it.
  for (int n : {1, 15, 16, 17, 33, 190, 191, 200}) {
    AudioTraceStats whole, single;
    audio_trace_init();
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, pcm.data(), n);
    // Copied out before the next init clears the counters for the frame-by-frame pass.
    audio_trace_get_stats(&whole);
    audio_trace_init();
    for (int i = 0; i < n; i++) audio_trace_pcm(AUDIO_TAP_SPU_OUT, pcm.data() + 2 * i, 1);
    audio_trace_get_stats(&single);
    EXPECT_EQ(whole.frames[0], (uint64_t)n);
    EXPECT_EQ(whole.nonzero_frames[0], single.nonzero_frames[0]) << n;
    EXPECT_EQ(whole.audible_frames[0], single.audible_frames[0]) << n;
    EXPECT_EQ(whole.peak[0], single.peak[0]) << n;
  }
  // The trace still holds the last pass, 200 frames fed singly.
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_SPU_OUT), 200u);
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.peak[0], 32768);
  EXPECT_GT(s.audible_frames[0], 50u);
}

// Silent frames count as frames of zeros do: frames only, the peak kept; bad taps and
// counts are ignored alike.
TEST(AudioTrace, SilenceCountsLikeFramesOfZeros) {
  const std::vector<int16_t> zeros(2 * 700, 0);
  const int16_t loud[2] = {-700, 300};
  AudioTraceStats s[2];
  for (int silent = 0; silent < 2; silent++) {
    audio_trace_init();
    // A loud frame first, so that a silent run which cleared or lowered the peak would show.
    audio_trace_pcm(AUDIO_TAP_VOICE_SUM, loud, 1);
    // Only 1 and 699 count; with the loud frame that makes 701.
    for (int n : {1, 699, 0, -3}) {
      if (silent)
        audio_trace_silence(AUDIO_TAP_VOICE_SUM, n);
      else
        audio_trace_pcm(AUDIO_TAP_VOICE_SUM, zeros.data(), n);
    }
    if (silent)
      audio_trace_silence(7, 5);
    else
      audio_trace_pcm(7, zeros.data(), 5);
    audio_trace_get_stats(&s[silent]);
  }
  // All four taps are compared, so a bad tap number that spilled into a valid one would be
  // noticed.
  for (int tap = 0; tap < 4; tap++) {
    EXPECT_EQ(s[1].frames[tap], s[0].frames[tap]) << tap;
    EXPECT_EQ(s[1].nonzero_frames[tap], s[0].nonzero_frames[tap]) << tap;
    EXPECT_EQ(s[1].audible_frames[tap], s[0].audible_frames[tap]) << tap;
    EXPECT_EQ(s[1].peak[tap], s[0].peak[tap]) << tap;
  }
  EXPECT_EQ(s[1].frames[AUDIO_TAP_VOICE_SUM], 701u);
  EXPECT_EQ(s[1].peak[AUDIO_TAP_VOICE_SUM], 700);
}

TEST(AudioTrace, EventRingWrapsAndThePumpCountersFollowTheKinds) {
  audio_trace_init();
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.queue_low_water, 0u) << "unset before the first RENDER";
  audio_trace_note_frame(7);
  audio_trace_event(AUDIO_TRACE_RENDER, 735, 4000);
  // The second argument is the queue level. The first RENDER has to set the low mark, since a
  // minimum taken against the initial 0 would never rise to 1500.
  audio_trace_event(AUDIO_TRACE_RENDER, 735, 1500);
  audio_trace_event(AUDIO_TRACE_SKIP, 9000, 0);
  audio_trace_event(AUDIO_TRACE_UNDERRUN, 0, 1);
  audio_trace_event(AUDIO_TRACE_MUTE, 1764, 0);
  audio_trace_event(AUDIO_TRACE_UNMUTE, 1764, 2);
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.pump_calls, 2u);
  EXPECT_EQ(s.queue_high_water, 4000u);
  EXPECT_EQ(s.queue_low_water, 1500u);
  EXPECT_EQ(s.pump_skips, 1u);
  EXPECT_EQ(s.underruns, 1u);
  EXPECT_EQ(s.mutes, 1u);
  EXPECT_EQ(s.unmutes, 1u);
  EXPECT_EQ(s.events, 6u);
  AudioTraceEvent e[1];
  ASSERT_EQ(audio_trace_events_get(e, 1), 1u);
  EXPECT_EQ(e[0].kind, AUDIO_TRACE_UNMUTE);
  EXPECT_EQ(e[0].frame, 7u);
  EXPECT_EQ(e[0].b, 2u);

  // Sequence numbers 0 to 5 are taken, so entry i gets number i + 6. A full ring's worth pushes
  // out exactly those six, leaving 6 as the oldest.
  for (uint32_t i = 0; i < AUDIO_TRACE_EVENT_ENTRIES; i++) audio_trace_event(AUDIO_TRACE_REG, 0x1F801C00, i);
  EXPECT_EQ(audio_trace_events_total(), AUDIO_TRACE_EVENT_ENTRIES + 6u);
  AudioTraceEvent two[2];
  ASSERT_EQ(audio_trace_events_get(two, 2), 2u);
  EXPECT_EQ(two[1].seq, AUDIO_TRACE_EVENT_ENTRIES + 5u);
  EXPECT_EQ(two[1].b, AUDIO_TRACE_EVENT_ENTRIES - 1);
  std::vector<AudioTraceEvent> all(AUDIO_TRACE_EVENT_ENTRIES + 1);
  EXPECT_EQ(audio_trace_events_get(all.data(), (uint32_t)all.size()), AUDIO_TRACE_EVENT_ENTRIES);
  EXPECT_EQ(all[0].seq, 6u);

  audio_trace_set_tap_rate(AUDIO_TAP_HOST, 48000);
  // A rate of 0 leaves the tap at 44100, which is also the answer for a tap out of range.
  audio_trace_set_tap_rate(AUDIO_TAP_CD_IN, 0);
  EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), 48000u);
  EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_CD_IN), 44100u);
  EXPECT_EQ(audio_trace_tap_rate(4), 44100u);
  audio_trace_init();
  EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), 48000u) << "the rates stay";
  EXPECT_EQ(audio_trace_events_total(), 0u);
  // Init keeps the rates, so the host tap is put back by hand for tests that run later in the same
  // process.
  audio_trace_set_tap_rate(AUDIO_TAP_HOST, 44100);
}

TEST_F(SpuDiag, MixedOutputAndCdAudioReachTheirTaps) {
  audio_trace_init();
  spu_test_w(0x1AA, 0x8001);  // on, CD audio in
  const int16_t cd[4] = {1000, -1000, 0, 0};
  // The count is in stereo frames: four values make two frames. The CD tap reports those 2, not
  // the 10 samples mixed.
  spu_cd_audio_push(cd, 2);
  spu_test_run(10);
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_CD_IN), 2u);
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_SPU_OUT), 10u);
  AudioTraceEvent e[8];
  const uint32_t n = audio_trace_events_get(e, 8);
  bool pushed = false;
  // Other events may lie around the push, so the newest eight are searched instead of expecting a
  // fixed position.
  for (uint32_t i = 0; i < n; i++) pushed |= e[i].kind == AUDIO_TRACE_CD_PUSH && e[i].b == 2;
  EXPECT_TRUE(pushed);
}
