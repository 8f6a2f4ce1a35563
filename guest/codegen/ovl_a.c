/* Overlay image A at 0x80100000: calls back into the main program. */
typedef int (*callback)(int);

__attribute__((section(".text.start"))) int overlay_entry(int v, callback cb) { return cb(v) * 3 + 1; }

/* The image has no start-up code: its entry is the overlay's first function. */
extern int _start(int v, callback cb) __attribute__((alias("overlay_entry")));
