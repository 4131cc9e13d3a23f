#include "base/terminal_safe_sink.h"

#include "text/utf8.h"

namespace tollcaller::base {
namespace {

// Runs at least this long go straight to the inner sink; shorter pieces are gathered first, so
// a text dense with escapes still reaches the terminal in large writes.
constexpr size_t directRun = 4096;
constexpr size_t stageLimit = 16384;

unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

bool isC0OrDel(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f; }

// The second byte of a two-byte sequence that encodes U+0080 to U+009F, after the lead 0xc2.
bool isC1Tail(unsigned char lead, unsigned char second) { return lead == 0xc2 && second <= 0x9f; }

}  // namespace

TerminalSafeSink::~TerminalSafeSink() { flush(); }

void TerminalSafeSink::flush() {
  if (heldSize_ > 0) {
    emitInvalid(std::string_view(held_, heldSize_));
    heldSize_ = 0;
  }
  drain();
}

void TerminalSafeSink::write(std::string_view bytes) {
  size_t i = heldSize_ > 0 ? resolveHeld(bytes) : 0;
  if (heldSize_ > 0) return;  // the whole write went into the unfinished sequence
  const size_t n = bytes.size();
  size_t run = i;  // start of the bytes that pass unchanged
  auto escape = [&](const char* prefix, unsigned char byte, size_t consumed) {
    stage(bytes.substr(run, i - run));
    stageEscape(prefix, byte);
    i += consumed;
    run = i;
  };
  while (i < n) {
    const unsigned char c = byteAt(bytes, i);
    if (c < 0x80) {
      if (isC0OrDel(c)) {
        escape("\\x", c, 1);
      } else {
        ++i;
      }
      continue;
    }
    const size_t length = text::utf8::sequenceLength(c);
    if (length == 0) {
      if (c <= 0x9f) {
        escape("\\x", c, 1);
      } else {
        ++i;
      }
      continue;
    }
    size_t k = 1;
    while (k < length && i + k < n && text::utf8::continues(c, k, byteAt(bytes, i + k))) ++k;
    if (k == length) {
      if (isC1Tail(c, byteAt(bytes, i + 1))) {
        escape("\\u00", byteAt(bytes, i + 1), 2);
      } else {
        i += length;
      }
    } else if (i + k == n) {
      // Cut short by the end of this write: the next write may finish it.
      stage(bytes.substr(run, i - run));
      for (size_t j = i; j < n; ++j) held_[heldSize_++] = bytes[j];
      i = run = n;
    } else {
      ++i;  // a broken sequence: its lead (0xc2 or above) is no control and stays as it is
    }
  }
  stage(bytes.substr(run, n - run));
  drain();
}

size_t TerminalSafeSink::resolveHeld(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(held_[0]);
  const size_t length = text::utf8::sequenceLength(lead);
  size_t i = 0;
  while (heldSize_ < length && i < bytes.size()) {
    if (!text::utf8::continues(lead, heldSize_, byteAt(bytes, i))) {
      emitInvalid(std::string_view(held_, heldSize_));
      heldSize_ = 0;
      return i;  // the byte that broke the sequence is judged afresh
    }
    held_[heldSize_++] = bytes[i++];
  }
  if (heldSize_ < length) return i;
  const auto second = static_cast<unsigned char>(held_[1]);
  if (isC1Tail(lead, second)) {
    stageEscape("\\u00", second);
  } else {
    stage(std::string_view(held_, heldSize_));
  }
  heldSize_ = 0;
  return i;
}

// The bytes of a sequence that was never finished: the lead is no control; the continuation
// bytes among 0x80 to 0x9F are, standing alone.
void TerminalSafeSink::emitInvalid(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = byteAt(bytes, i);
    if (c >= 0x80 && c <= 0x9f) {
      stageEscape("\\x", c);
    } else {
      stage(bytes.substr(i, 1));
    }
  }
}

void TerminalSafeSink::stage(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() >= directRun) {
    drain();
    inner_.write(bytes);
    return;
  }
  staged_.append(bytes);
  if (staged_.size() >= stageLimit) drain();
}

void TerminalSafeSink::stageEscape(const char* prefix, unsigned char byte) {
  static constexpr char hex[] = "0123456789abcdef";
  staged_ += prefix;
  staged_ += hex[byte >> 4];
  staged_ += hex[byte & 0x0f];
  if (staged_.size() >= stageLimit) drain();
}

void TerminalSafeSink::drain() {
  if (staged_.empty()) return;
  inner_.write(staged_);
  staged_.clear();
}

}  // namespace tollcaller::base
