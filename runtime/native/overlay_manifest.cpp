// The text manifest (".ranges") beside every native overlay module and the module file
// names of the cache. A manifest names the segment its functions run in, the pair
// identifier its module reports, and per function its entry, the CRC-32 of the bytes it
// was compiled from and those bytes' RAM ranges. One broken rule refuses the whole file:
// a module whose manifest cannot be trusted is left to the interpreter.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/native/overlay_loader.h"

namespace {

constexpr int kLineLimit = 128;   // characters before the first carriage return
constexpr int kLineBuffer = 159;  // characters read of a longer line
constexpr uint32_t kRamWindow = 0x800000;
constexpr char kProvenance[] = "# psxvarn overlay provenance ";

// Newline is absent because parse_manifest strips it. Carriage return counts as blank, so files
// with CRLF line ends pass rest_blank.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// One hexadecimal field of at most `digits` digits; advances `p`.
bool hex_field(const char *&p, int digits, uint64_t *out) {
  while (is_space(*p)) p++;
  uint64_t v = 0;
  int n = 0;
  while (isxdigit((unsigned char)*p)) {
    if (++n > digits) return false;
    v = v << 4 | (uint64_t)(isdigit((unsigned char)*p) ? *p - '0' : (tolower((unsigned char)*p) - 'a' + 10));
    p++;
  }
  if (n == 0 || (*p && !is_space(*p))) return false;
  *out = v;
  return true;
}

bool rest_blank(const char *p) {
  while (is_space(*p)) p++;
  return *p == 0;
}

struct Parser {
  PsxOverlayManifest m;
  int cap = 0;
  bool seen_f = false, seen_s = false, seen_provenance = false;

  // Growing may move the array, so a reference into it does not survive the next call. When
  // realloc fails, the old block stays in m.records and parse_manifest frees it.
  bool append() {
    if (m.count == cap) {
      const int grown = cap ? cap * 2 : 1024;
      auto *r = static_cast<PsxOverlayManifestFunction *>(realloc(m.records, sizeof *m.records * grown));
      if (!r) return false;
      m.records = r;
      cap = grown;
    }
    m.records[m.count++] = PsxOverlayManifestFunction{};
    return true;
  }

  // Returning false refuses the whole manifest. Blank lines, comments and unknown letters return
  // true and are skipped.
  bool line(const char *text) {
    if (!strncmp(text, kProvenance, sizeof kProvenance - 1)) {
      const char *tail = text + sizeof kProvenance - 1;
      int kind = -1;
      if (!strcmp(tail, "hosted-v1") || !strcmp(tail, "hosted-v1\r")) kind = 1;
      if (!strcmp(tail, "orphan-v1") || !strcmp(tail, "orphan-v1\r")) kind = 2;
      // A second provenance line gives -1 even when it repeats the first. A bad provenance is only
      // recorded here and does not refuse the manifest.
      m.provenance = seen_provenance ? -1 : kind;
      seen_provenance = true;
      return true;
    }
    const char *p = text;
    while (is_space(*p)) p++;
    const char kind = *p;
    // strchr also finds the terminating zero, so an empty line needs the separate test on `kind`.
    // A letter followed directly by other text, as in "Foo", is not a record.
    if (!strchr("SPFR", kind) || !kind || (p[1] && !is_space(p[1]))) return true;  // not a record
    p++;
    uint64_t a = 0, b = 0;
    switch (kind) {
      case 'S':
        // The segment has to come before the first F, because each F is checked against it on
        // arrival. Without an S record the default 0x80000000 applies.
        if (seen_s || seen_f || !hex_field(p, 8, &a) || !rest_blank(p)) return false;
        if (a != 0 && a != 0x80000000u && a != 0xA0000000u) return false;
        m.segment = (uint32_t)a;
        seen_s = true;
        return true;
      case 'P':
        if (m.has_pair || !hex_field(p, 16, &a) || !rest_blank(p)) return false;
        m.pair_id = a;
        m.has_pair = 1;
        return true;
      case 'F':
        if (!hex_field(p, 8, &a) || !hex_field(p, 8, &b) || !rest_blank(p)) return false;
        // The top three bits must equal the segment: under the default, 80012340 passes and
        // 00012340 is refused. The test runs before append, so a mismatch adds no record.
        if (((uint32_t)a & 0xE0000000u) != m.segment || !append()) return false;
        seen_f = true;
        m.records[m.count - 1].entry = (uint32_t)a;
        m.records[m.count - 1].expected_crc = (uint32_t)b;
        m.records[m.count - 1].valid = 1;
        return true;
      default: {  // 'R'
        if (!seen_f) return true;
        if (!hex_field(p, 8, &a) || !hex_field(p, 8, &b) || !rest_blank(p) || b == 0) return false;
        PsxOverlayManifestFunction &f = m.records[m.count - 1];
        if (f.range_count == 16) return false;
        f.range_addr[f.range_count] = (uint32_t)a;
        f.range_len[f.range_count++] = (uint32_t)b;
        return true;
      }
    }
  }

  bool finish() {
    if (m.count == 0) return false;
    for (int i = 0; i < m.count; i++) {
      const PsxOverlayManifestFunction &f = m.records[i];
      if (f.range_count == 0) return false;
      bool inside = false;
      for (int r = 0; r < f.range_count; r++) {
        // The sum is 64-bit, so a huge length cannot wrap round to a small end. The end is
        // exclusive: 0x807FF000 with length 0x1000 ends at exactly 0x800000 and is accepted.
        const uint64_t start = f.range_addr[r] & 0x1FFFFFFFu, end = start + f.range_len[r];
        if (start >= kRamWindow || end > kRamWindow) return false;
        if ((f.entry & 0x1FFFFFFFu) >= start && (f.entry & 0x1FFFFFFFu) < end) inside = true;
      }
      if (!inside) return false;
      for (int j = 0; j < i; j++)
        if ((m.records[j].entry & 0x1FFFFFFFu) == (f.entry & 0x1FFFFFFFu)) return false;
    }
    return man_structurally_valid(&m.records[m.count - 1]) != 0;
  }
};

}  // namespace

int man_structurally_valid(const PsxOverlayManifestFunction *f) {
  // The count is checked first because it bounds the loops over the 16-element arrays.
  if (!f || f->range_count < 1 || f->range_count > 16) return 0;
  const uint32_t seg = f->entry & 0xE0000000u, off = f->entry & 0x1FFFFFFFu;
  if ((seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) || off >= kRamWindow || (off & 3)) return 0;
  bool inside = false;
  for (int r = 0; r < f->range_count; r++) {
    const uint32_t a = f->range_addr[r], n = f->range_len[r];
    // Ranges must be word-aligned KSEG0 addresses, whereas the entry may lie in any of the three
    // segments.
    if (a < 0x80000000u || a > 0x807FFFFFu || (a & 3) || n < 4 || (n & 3)) return 0;
    const uint64_t start = a & 0x1FFFFFFFu, end = start + n;
    if (end > kRamWindow) return 0;
    for (int q = 0; q < r; q++) {
      const uint64_t s2 = f->range_addr[q] & 0x1FFFFFFFu, e2 = s2 + f->range_len[q];
      // Half-open comparison: 0x10000 to 0x10010 may touch a range starting at 0x10010 but not
      // share a byte with it.
      if (start < e2 && s2 < end) return 0;
    }
    if (off >= start && off < end) inside = true;
  }
  return inside ? 1 : 0;
}

// On success the caller owns the records and releases them with overlay_manifest_free. On failure
// `out` is untouched.
int parse_manifest(const char *path, PsxOverlayManifest *out) {
  FILE *fp = fopen(path, "rb");
  if (!fp) return 0;
  Parser p;
  bool ok = true;
  char line[kLineBuffer + 1];
  for (;;) {
    int c = fgetc(fp), n = 0, before_cr = -1;
    if (c == EOF) break;
    bool bad = false;
    for (; c != EOF && c != '\n'; c = fgetc(fp)) {
      // A zero byte would end the C string early and hide the rest of the line from the parser.
      if (c == 0 || c > 0x7F) bad = true;
      if (c == '\r' && before_cr < 0) before_cr = n;
      if (n < kLineBuffer) line[n] = (char)c;
      // Counting goes on past the buffer, so the length test below sees the true length.
      n++;
    }
    if ((before_cr < 0 ? n : before_cr) > kLineLimit) bad = true;
    line[n < kLineBuffer ? n : kLineBuffer] = 0;
    if (bad || !p.line(line)) {
      ok = false;
      break;
    }
    // A last line without a newline has been parsed by now.
    if (c == EOF) break;
  }
  fclose(fp);
  if (!ok || !p.finish()) {
    free(p.m.records);
    return 0;
  }
  *out = p.m;
  return 1;
}

void overlay_manifest_free(PsxOverlayManifest *m) {
  free(m->records);
  *m = PsxOverlayManifest{};
}

int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *crc) {
  const size_t len = strlen(name);
  // 8 + 1 + 8 + 3 characters make 20, and a third group with its underscore makes 29.
  if (len != 20 && len != 29) return 0;
  if (strcmp(name + len - 3, ".so")) return 0;
  auto hex8 = [&](const char *p, uint32_t *v) {
    uint32_t x = 0;
    for (int i = 0; i < 8; i++) {
      if (!isxdigit((unsigned char)p[i])) return false;
      x = x << 4 | (uint32_t)(isdigit((unsigned char)p[i]) ? p[i] - '0' : tolower((unsigned char)p[i]) - 'a' + 10);
    }
    if (v) *v = x;
    return true;
  };
  uint32_t r = 0, c = 0;
  if (!hex8(name, &r) || name[8] != '_' || !hex8(name + 9, &c)) return 0;
  // The third group must be hexadecimal, but its value is dropped.
  if (len == 29 && (name[17] != '_' || !hex8(name + 18, nullptr))) return 0;
  if (region) *region = r;
  if (crc) *crc = c;
  return 1;
}
