// The strict JSON check: a recursive descent over the grammar, building nothing.
#include "tests/support/json_check.h"

#include <cctype>
#include <cstring>

namespace {

// `i` is the offset of the next unread character. Each rule that succeeds leaves it just past what
// it read, and a false return goes straight up through the callers, leaving `error` with the place
// and the expectation. The text is held by reference and must outlive the checker.
struct Checker {
  explicit Checker(const std::string &text) : s(text) {}
  const std::string &s;
  size_t i = 0;
  std::string error;
  int depth = 0;

  bool fail(const char *what) {
    if (error.empty()) error = "at " + std::to_string(i) + ": expected " + what;
    return false;
  }
  // strchr also finds the terminating zero of its list, so the extra test of s[i] keeps a zero
  // byte in the text from passing as white space.
  void blanks() {
    while (i < s.size() && std::strchr(" \t\r\n", s[i]) && s[i]) i++;
  }
  bool literal(const char *word) {
    const size_t n = std::strlen(word);
    // compare() shortens the range at the end of the text, so a cut-off "tru" is a mismatch and
    // not a read past the end.
    if (s.compare(i, n, word) != 0) return fail(word);
    i += n;
    return true;
  }
  bool string() {
    if (i >= s.size() || s[i] != '"') return fail("a string");
    // An escape leaves `i` on its last character, and the loop's own step then moves past it. An
    // escaped quote therefore never ends the string.
    for (i++; i < s.size(); i++) {
      const unsigned char c = (unsigned char)s[i];
      if (c == '"') return ++i, true;
      if (c < 0x20) return fail("no control character in a string");
      if (c != '\\') continue;
      if (++i >= s.size()) break;
      if (s[i] == 'u') {
        for (int k = 0; k < 4; k++)
          if (++i >= s.size() || !std::isxdigit((unsigned char)s[i])) return fail("four hex digits after \\u");
      } else if (!std::strchr("\"\\/bfnrt", s[i])) {
        return fail("a valid escape");
      }
    }
    return fail("the end of a string");
  }
  bool digits() {
    const size_t start = i;
    while (i < s.size() && std::isdigit((unsigned char)s[i])) i++;
    return i > start || fail("a digit");
  }
  bool number() {
    if (s[i] == '-') i++;
    // A leading zero is the whole integer part. For "01" the number ends after the 0, and the 1
    // left over is refused by whoever reads on.
    if (i < s.size() && s[i] == '0') i++;
    else if (!digits()) return false;
    // The point is stepped over inside the condition, and a digit must follow: "1." fails at
    // offset 2.
    if (i < s.size() && s[i] == '.' && (++i, !digits())) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      i++;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
      if (!digits()) return false;
    }
    return true;
  }
  bool value() {
    blanks();
    if (i >= s.size()) return fail("a value");
    // Bounds the recursion between value() and members(), so deep input ends in an error and not
    // in a stack overflow. A value at depth 256 passes and one at 257 fails.
    if (++depth > 256) return fail("less nesting");
    bool ok;
    switch (s[i]) {
      case '{': ok = members('}', true); break;
      case '[': ok = members(']', false); break;
      case '"': ok = string(); break;
      case 't': ok = literal("true"); break;
      case 'f': ok = literal("false"); break;
      case 'n': ok = literal("null"); break;
      default: ok = (s[i] == '-' || std::isdigit((unsigned char)s[i])) ? number() : fail("a value");
    }
    depth--;
    return ok;
  }
  bool members(char close, bool object) {
    i++;
    blanks();
    // The only place where an empty object or array is accepted. After a comma the loop demands
    // another member, so "[1,]" fails at offset 3 for want of a value.
    if (i < s.size() && s[i] == close) return ++i, true;
    for (;;) {
      if (object) {
        blanks();
        if (!string()) return false;
        blanks();
        if (i >= s.size() || s[i] != ':') return fail("':'");
        i++;
      }
      if (!value()) return false;
      blanks();
      if (i < s.size() && s[i] == ',') {
        i++;
        continue;
      }
      if (i < s.size() && s[i] == close) return ++i, true;
      return fail(object ? "',' or '}'" : "',' or ']'");
    }
  }
};

}  // namespace

bool psx_test_json_valid(const std::string &text, std::string *why) {
  Checker c(text);
  bool ok = c.value();
  c.blanks();
  // One value may be followed by white space only: "1 2" fails at offset 2.
  if (ok && c.i != text.size()) ok = c.fail("the end of the text");
  if (!ok && why) *why = c.error;
  return ok;
}
