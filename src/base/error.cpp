#include "base/error.h"

namespace tollcaller {

Error Error::wrap(std::string_view before, Error inner, std::string_view after) {
  std::string text;
  text.reserve(before.size() + inner.message().size() + after.size());
  text.append(before).append(inner.message()).append(after);
  Error outer(std::move(text));
  outer.cause_ = std::make_shared<const Error>(std::move(inner));
  return outer;
}

}  // namespace tollcaller
