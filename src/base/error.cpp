/*
 * Builds wrapped errors: the outer message joins the before text, the inner message and the after
 * pieces, and the inner error stays reachable as the cause.
 */
#include "base/error.h"

namespace tollcaller::base {

Error Error::wrap(std::string_view before, Error inner, std::string_view after) {
  return wrap(before, std::move(inner), {after});
}

Error Error::wrap(std::string_view before, Error inner,
                  std::initializer_list<std::string_view> after) {
  // The total length is summed first, so that the text is allocated only once.
  size_t size = before.size() + inner.message().size();
  for (std::string_view piece : after) size += piece.size();
  std::string text;
  text.reserve(size);
  text.append(before).append(inner.message());
  for (std::string_view piece : after) text.append(piece);
  Error outer(std::move(text));
  outer.cause_ = std::make_shared<const Error>(std::move(inner));
  return outer;
}

}  // namespace tollcaller::base
