// The local mouse policy a plugin may install: while the game window holds the mouse,
// its motion goes to the plugin, which turns it into player 1's right stick; a hold
// control is reported pressed and released; Escape gives the mouse back. This is the
// state machine alone, free of any window system: the host it observes arrives with
// every update and it acts on the host only through three callbacks. Times are
// nanoseconds of the host's monotonic clock. Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

struct RODAdoMouseEvent {
  uint32_t struct_size;  // 32
  uint32_t kind;         // 0 reset, 1 capture began, 2 motion, 3 hold pressed, 4 hold released
  uint64_t time;
  double dx, dy;
};

struct RODAdoMouseSample {
  uint32_t struct_size;  // 16 before the call
  uint32_t active;       // 0 or 1
  uint32_t x, y;         // 0-255
};

struct RODAdoMousePolicy {
  uint32_t struct_size;  // 32
  uint32_t hold_mode;    // 0 none, 1 the right mouse button, 2 the left Alt key
  int (*allowed)(uint32_t pad_buttons);
  void (*event)(const RODAdoMouseEvent *event);
  void (*sample)(uint64_t time, RODAdoMouseSample *sample);
};

}  // extern "C"

namespace psx {

enum MouseControl : uint32_t {
  kMouseNone = 0,
  kMouseLeft = 1,
  kMouseMiddle = 2,
  kMouseRight = 3,
  kMouseX1 = 4,
  kMouseX2 = 5,
  kMouseEscape = 6,
  kMouseLeftAlt = 7,
};

// What the host shows of player 1 and the window at one update.
struct LocalMouseHost {
  uint16_t pad_buttons = 0xFFFF;  // active low
  bool live = false, focused = false, connected = false, analog = false;
  bool stick_active = false, start_pressed = false, hold_bound = false;
};

struct LocalMouseCallbacks {
  void *user = nullptr;
  bool (*capture)(void *user, bool on) = nullptr;
  void (*suppress)(void *user, MouseControl control) = nullptr;
  void (*notice)(void *user, const char *text) = nullptr;
};

class LocalMousePolicy {
 public:
  explicit LocalMousePolicy(const LocalMouseCallbacks &host) : host_(host) {}

  // Refuses a null record, a second policy, a wrong size, hold_mode above 2 or a null
  // function; otherwise the policy is installed (and capture dropped).
  bool install(const RODAdoMousePolicy *policy);
  bool installed() const { return policy_.event != nullptr; }
  void reset() { drop(); }
  // Drop, then forget the policy and every state but the host callbacks.
  void clear();
  bool persistent_capture(bool on);
  bool capture_across_transitions(bool on);
  void dispatch(uint32_t kind, uint64_t time, double dx, double dy);
  MouseControl hold_control() const;
  bool allowed() const { return ready(); }
  bool capture_allowed() const { return present(); }
  bool captured() const { return captured_; }

  void suspend();
  void update(uint64_t now, const LocalMouseHost &host);
  bool valid_time(uint64_t event, uint64_t now);
  // True when the control belongs to the policy (the host then drops the input).
  bool control(uint64_t event, uint64_t now, MouseControl control, bool down, bool repeat);
  void sync_left(uint64_t now, bool left_down);
  void motion(uint64_t event, uint64_t now, double dx, double dy);
  void sample(uint64_t now, uint8_t &x, uint8_t &y);

 private:
  void drop();
  void not_ready();
  bool present() const;
  bool ready() const;
  bool timely(uint64_t event, uint64_t now) const;
  void release_hold(uint64_t stamp);

  LocalMouseCallbacks host_;
  RODAdoMousePolicy policy_{};
  LocalMouseHost state_{};
  uint64_t last_update_ = 0, last_event_ = 0, valid_since_ = 0;
  bool have_update_ = false, last_event_valid_ = false, captured_ = false, hold_down_ = false, hold_latched_ = false,
       left_down_ = false, capture_pending_ = false, hold_active_ = false, hold_notice_shown_ = false,
       capture_fail_notice_shown_ = false, persistent_ = false, across_transitions_ = false, suspended_ = false;
};

}  // namespace psx
