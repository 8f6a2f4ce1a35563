// The local mouse policy's state machine: when capture may start, when it is kept,
// suspended or given up, and which input is late, reordered or stale (then capture is
// dropped rather than the input passed on).
#include "runtime/mods/local_mouse_policy.h"

#include <algorithm>
#include <cmath>

namespace psx {

namespace {
constexpr uint64_t kFreshNs = 250000000;  // older input than this is stale
}  // namespace

bool LocalMousePolicy::install(const RODAdoMousePolicy *policy) {
  if (!policy || installed() || policy->struct_size != sizeof(RODAdoMousePolicy) || policy->hold_mode > 2 ||
      !policy->allowed || !policy->event || !policy->sample)
    return false;
  policy_ = *policy;
  // Runs after the copy, so the new policy itself receives the reset event.
  drop();
  return true;
}

void LocalMousePolicy::clear() {
  // Must come first: the outgoing policy gets its reset event and the host its mouse back while
  // both are still known. The assignment below also clears the persistence flags and the tracked
  // button states.
  drop();
  const LocalMouseCallbacks host = host_;
  *this = LocalMousePolicy(host);
}

bool LocalMousePolicy::persistent_capture(bool on) {
  if (!installed()) return false;
  drop();
  persistent_ = on;
  return true;
}

bool LocalMousePolicy::capture_across_transitions(bool on) {
  if (!installed()) return false;
  drop();
  across_transitions_ = on;
  return true;
}

void LocalMousePolicy::dispatch(uint32_t kind, uint64_t time, double dx, double dy) {
  if (!installed()) return;
  const RODAdoMouseEvent event{sizeof(RODAdoMouseEvent), kind, time, dx, dy};
  policy_.event(&event);
}

MouseControl LocalMousePolicy::hold_control() const {
  // Mode 0 yields kMouseNone, which control() turns away before comparing, so no input matches it.
  return policy_.hold_mode == 1 ? kMouseRight : policy_.hold_mode == 2 ? kMouseLeftAlt : kMouseNone;
}

bool LocalMousePolicy::present() const {
  return installed() && state_.live && state_.focused && state_.connected && state_.analog && !state_.stick_active;
}

bool LocalMousePolicy::ready() const {
  // present() comes first and includes installed(), so the allowed pointer is never called while
  // null.
  return present() && !state_.start_pressed && policy_.allowed(state_.pad_buttons) != 0;
}

bool LocalMousePolicy::timely(uint64_t event, uint64_t now) const {
  // The first test keeps the unsigned subtraction from wrapping. With now at 1000 ms an event at
  // 750 ms still passes; equal stamps pass too, but one before the last accepted event or before
  // valid_since_ does not.
  return now >= event && now - event <= kFreshNs && event >= valid_since_ &&
         (!last_event_valid_ || event >= last_event_);
}

// Ends capture and sends a reset event, even when nothing was captured. Input stamped before the
// latest update is refused from here on, and a hold control still down is latched: it must be
// released before a press counts again.
void LocalMousePolicy::drop() {
  if (captured_ && host_.capture) host_.capture(host_.user, false);
  suspended_ = false;
  valid_since_ = last_update_;
  last_event_valid_ = false;
  captured_ = false;
  hold_latched_ = hold_down_;
  hold_active_ = false;
  dispatch(0, 0, 0, 0);
}

// Like drop(), but the host keeps the mouse captured; the reset event goes out only on entering
// suspension, not on repeated calls.
void LocalMousePolicy::suspend() {
  valid_since_ = last_update_;
  last_event_valid_ = false;
  hold_latched_ = hold_down_;
  hold_active_ = false;
  if (!suspended_) dispatch(0, 0, 0, 0);
  suspended_ = true;
}

// Readiness lost while captured: a persistent capture across transitions only pauses
// while the state stays present; anything else gives the mouse back.
void LocalMousePolicy::not_ready() {
  if (across_transitions_ && persistent_ && present()) suspend();
  else drop();
}

bool LocalMousePolicy::valid_time(uint64_t event, uint64_t now) {
  if (!timely(event, now)) {
    drop();
    return false;
  }
  last_event_ = event;
  last_event_valid_ = true;
  return true;
}

void LocalMousePolicy::release_hold(uint64_t stamp) {
  hold_active_ = false;
  dispatch(4, 0, 0, 0);
  // The maximum keeps the order mark from moving back when the stamp is older than the last
  // accepted event.
  last_event_ = std::max(last_event_, stamp);
  last_event_valid_ = true;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost &host) {
  // A clock that ran backwards or a gap above 250 ms between updates counts as stale; the first
  // update cannot. It is computed before last_update_ changes, and that changes before drop() or
  // suspend() copies it into valid_since_.
  const bool stale = have_update_ && (now < last_update_ || now - last_update_ > kFreshNs);
  last_update_ = now;
  have_update_ = true;
  state_ = host;
  if (persistent_ && across_transitions_ && captured_ && present()) {
    if (stale || state_.start_pressed || policy_.allowed(state_.pad_buttons) == 0) {
      suspend();
    } else if (suspended_) {
      // Resuming accepts only input stamped from this update on, so motion queued during the pause
      // is not replayed.
      valid_since_ = now;
      last_event_valid_ = false;
      suspended_ = false;
    }
  } else if (stale || !ready()) {
    drop();
  }
  if (state_.hold_bound) {
    if (!hold_notice_shown_ && host_.notice) host_.notice(host_.user, "Mouse hold disabled: control is bound to P1");
    hold_notice_shown_ = true;
    // A control that becomes bound in mid-hold is reported released once; the latch stops this
    // from repeating on later updates.
    if (captured_ && !hold_latched_) {
      hold_latched_ = true;
      if (hold_active_) release_hold(now);
    }
  } else {
    hold_notice_shown_ = false;
  }
}

bool LocalMousePolicy::control(uint64_t event, uint64_t now, MouseControl c, bool down, bool repeat) {
  if (c == kMouseNone) return false;
  if (c == kMouseLeft) {
    // Tracked even when the press is refused, so a button already held cannot start capture later
    // without a release.
    const bool prev = left_down_;
    left_down_ = down;
    if (down) {
      if (repeat || prev || captured_ || !ready()) return false;
      if (!timely(event, now)) {
        drop();
        return false;
      }
      last_event_ = event;
      last_event_valid_ = true;
      if (host_.suppress) host_.suppress(host_.user, kMouseLeft);
      // Makes the matching release claimed as well, even if capture fails below; drop() leaves
      // this flag alone.
      capture_pending_ = true;
      if (host_.capture && host_.capture(host_.user, true)) {
        captured_ = true;
        hold_latched_ = hold_down_;
        dispatch(1, event, 0, 0);
        return true;
      }
      // captured_ is still false here, so drop() would not tell the host to let go.
      if (host_.capture) host_.capture(host_.user, false);
      drop();
      if (!capture_fail_notice_shown_ && host_.notice)
        host_.notice(host_.user, "Mouse capture failed; native controls remain active");
      capture_fail_notice_shown_ = true;
      return true;
    }
    const bool pending = capture_pending_;
    capture_pending_ = false;
    // A persistent capture outlives the button's release. A zero stamp, as sync_left() sends,
    // skips the time check, and across transitions a release older than valid_since_ is ignored
    // instead of ending capture.
    if (persistent_ && captured_ && (ready() || (across_transitions_ && present()))) {
      if (event != 0 && !(across_transitions_ && event < valid_since_)) valid_time(event, now);
      return pending;
    }
    const bool good = captured_ && ready() && timely(event, now) &&
                      (!have_update_ || (now >= last_update_ && now - last_update_ <= kFreshNs));
    // Without persistence, letting go of the button ends capture.
    if (captured_ || pending) drop();
    // Set after drop(), which put the last update's time there; input stamped before this release
    // is then refused.
    if (good) valid_since_ = event;
    return pending;
  }
  if (c == hold_control()) {
    const bool prev = hold_down_;
    hold_down_ = down;
    if (!down) {
      hold_latched_ = false;
      // A release is reported even when its stamp is unusable; the last update's time then stands
      // in for it.
      if (captured_ && hold_active_)
        release_hold(now >= event && now - event <= kFreshNs ? event : last_update_);
      return false;
    }
    if (captured_ && ready() && !prev && !repeat && !state_.hold_bound && !hold_latched_) {
      if (!timely(event, now)) {
        drop();
      } else {
        last_event_ = event;
        last_event_valid_ = true;
        hold_active_ = true;
        dispatch(3, event, 0, 0);
      }
    }
    // The hold control is never claimed, so the host still handles it.
    return false;
  }
  if (c == kMouseEscape && down && captured_) {
    if (host_.suppress) host_.suppress(host_.user, kMouseEscape);
    drop();
    return true;
  }
  return false;
}

void LocalMousePolicy::sync_left(uint64_t now, bool left_down) {
  // Makes up for a release the policy did not see; the reverse case is left alone, so this cannot
  // start capture.
  if (!left_down && left_down_) control(0, now, kMouseLeft, false, false);
}

void LocalMousePolicy::motion(uint64_t event, uint64_t now, double dx, double dy) {
  if (!captured_) return;
  if (!ready()) return not_ready();
  // Late input from before a resume is skipped here, because valid_time() would drop the capture
  // over it.
  if (across_transitions_ && event < valid_since_) return;
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e9 || std::fabs(dy) > 1e9) return drop();
  if (!valid_time(event, now)) return;
  // Tested after valid_time(), so an empty motion still advances the order mark.
  if (dx == 0 && dy == 0) return;
  dispatch(2, event, dx, dy);
}

void LocalMousePolicy::sample(uint64_t now, uint8_t &x, uint8_t &y) {
  if (!captured_) return;
  if (!ready()) return not_ready();
  // Starts inactive and centred, so a callback that writes nothing leaves the caller's stick
  // values as they were.
  RODAdoMouseSample s{sizeof(RODAdoMouseSample), 0, 128, 128};
  policy_.sample(now, &s);
  if (s.struct_size != sizeof(RODAdoMouseSample) || s.active > 1 || s.x >= 256 || s.y >= 256) return drop();
  if (s.active) {
    x = (uint8_t)s.x;
    y = (uint8_t)s.y;
  }
}

}  // namespace psx
