/* Calls into an overlay loaded at 0x80100000 by the test, handing it a callback of the
   main program. */
typedef int (*callback)(int);
typedef int (*overlay_entry)(int, callback);

int results[2];

static int twice(int v) { return v * 2; }

int main(void) {
  overlay_entry entry = (overlay_entry)0x80100000;
  results[0] = entry(5, twice);
  results[1] = entry(-7, twice);
  return results[0] + results[1];
}
