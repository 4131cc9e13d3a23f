/*
 * Runs the one syntax walk over either a whole body or a body still arriving. Only the input
 * source handed to the walk differs between the two.
 */
#include "json/syntax.h"

#include "json/scalar_check.h"

namespace tollcaller::json {

using detail::Byte;

base::MaybeError checkSyntax(std::string_view body, Checkpoints* marks) {
  const auto* p = reinterpret_cast<const Byte*>(body.data());
  detail::WholeBody in{p + body.size()};
  return detail::checkFromStart(p, in, marks);
}

base::MaybeError checkSyntax(const char* base, ArrivingBytes& bytes, Checkpoints* marks) {
  const auto* p = reinterpret_cast<const Byte*>(base);
  // more(0) waits until at least one byte is there or none will come, so the first end is known
  // before the walk starts.
  detail::ArrivingBody in{p, p + bytes.more(0), bytes};
  return detail::checkFromStart(p, in, marks);
}

}  // namespace tollcaller::json
