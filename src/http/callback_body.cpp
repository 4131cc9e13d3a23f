// The write callback: each piece of the body appended as it came, inflated, or dropped (a
// redirect's), with the observer told what arrived.
#include <string>
#include <utility>

#include "base/phase_marks.h"
#include "http/callbacks.h"
#include "http/transfer_state.h"

namespace tollcaller::http {
namespace {

size_t takeBodyData(char* data, size_t size, size_t count, TransferState& st) {
  if (st.received == 0) base::phase::mark("first byte");
  const size_t len = size * count;
  st.received += len;
  switch (st.mode) {
    case BodyMode::Discard:
      return len;
    case BodyMode::Gunzip:
      if (base::MaybeError err = st.gzip->feed(data, len, *st.body)) {
        st.fail(Failure::Kind::Body, std::move(err));
        return 0;
      }
      return len;
    case BodyMode::Pending:
    case BodyMode::Keep:
      if (st.observing && len > st.body->capacity() - st.body->size()) {
        // More than announced: the body is about to move, and the observer must let go first.
        if (!st.endObserving(st.body->size(), false)) return 0;
      }
      if (!st.body->append(data, len)) {
        st.fail(Failure::Kind::Body,
                base::Error("body does not fit in memory: allocation of " +
                            std::to_string(st.body->size() + len) + " bytes refused"));
        return 0;
      }
      if (st.observing) st.observer->arrived(st.body->size());
      return len;
  }
  return 0;
}

}  // namespace

size_t onBodyData(char* data, size_t size, size_t count, void* state) {
  TransferState& st = TransferState::of(state);
  try {
    return takeBodyData(data, size, count, st);
  } catch (...) {
    st.fail(Failure::Kind::OutOfMemory);
    return 0;
  }
}

}  // namespace tollcaller::http
