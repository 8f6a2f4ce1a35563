// Present image ring: small thumbnails (120 rows high, RGB565) of the last 600 presented
// images, so a developer can look back at what was on screen before a glitch or a
// capture mark. The pixel storage (about 100 MB) is allocated on first use; the ring is
// written and read on the emulation thread.
#pragma once
#include <cstdint>
#include <vector>

constexpr int kPresentImageSlots = 600;
constexpr int kPresentImageRows = 120;
constexpr int kPresentImageMaxWidth = 720;

// Thumbnail width of a w x h image: (w * 120 + h / 2) / h, within 1..720; 0 when w or h
// is not positive.
int present_image_ring_thumb_w(int w, int h);
// 1 when pushes would be stored: not frozen, enabled, storage allocated (allocated here
// on the first call).
int present_image_ring_accepting();
// Stores a width x 120 image of R, G, B, x bytes whose rows are `stride` bytes apart;
// `flip` when the source's last row is the top one. Ignored for null pixels, a width
// of 0 or above 720, or a frozen or disabled ring.
void present_image_ring_push(int tag, const uint8_t *rgba, unsigned width, int stride, int flip);
// Downscales a src_w x src_h image of 0xAARRGGBB words (rows `stride` pixels apart) to
// the thumbnail width x 120 and stores it.
void present_image_ring_push_argb(int tag, const uint32_t *argb, int src_w, int src_h, int stride);
// Images still on their way (a renderer's asynchronous read, pushed a frame later) are
// pushed by `land` before any read of the ring and before it freezes; null: none.
void present_image_ring_set_pending_source(void (*land)());
void present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen();
// Valid slots, and their smallest and largest tags (unsigned; min 0 when none). Every
// pointer may be null.
uint32_t present_image_ring_span(uint32_t *min_tag, uint32_t *max_tag, uint32_t *count);
// The highest sequence number (0 when empty), and the lowest in *min_seq.
uint32_t present_image_ring_sequence_span(int *min_seq, uint32_t *max_seq);
// The first valid slot with that tag (or sequence number) as RGB888 bytes, its width and
// height (and tag); 0 when there is no such image.
int present_image_ring_get_rgb(int tag, std::vector<uint8_t> *out, int *w, int *h);
int present_image_ring_get_sequence_rgb(int seq, std::vector<uint8_t> *out, int *w, int *h, int *tag);
