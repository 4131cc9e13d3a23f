#include "payment/requirements.h"

#include <iterator>
#include <optional>
#include <string>

#include "json/cursor.h"
#include "json/key_match.h"
#include "json/syntax.h"

namespace tollcaller::payment {
namespace {

using json::Kind;

constexpr std::string_view bodyPath = "paymentRequiredBody";
constexpr std::string_view acceptsPath = "paymentRequiredBody.accepts";

// The keys of PaymentRequirements in field order, and where each lands.
constexpr std::string_view requirementKeys[] = {"scheme", "amount",    "asset",    "network",
                                                "payTo",  "productId", "resource", "nonce"};
constexpr std::string PaymentRequirements::*requirementFields[] = {
    &PaymentRequirements::Scheme,   &PaymentRequirements::Amount, &PaymentRequirements::Asset,
    &PaymentRequirements::Network,  &PaymentRequirements::PayTo,  &PaymentRequirements::ProductID,
    &PaymentRequirements::Resource, &PaymentRequirements::Nonce,
};
constexpr size_t requirementCount = std::size(requirementKeys);

constexpr std::string_view bodyKeys[] = {"error", "accepts", "reason"};
enum BodyField : size_t { error, accepts, reason, bodyFieldCount };

// Reads a checked 402 body into a paymentRequiredBody. A value of the wrong type is skipped
// and reading goes on, so that the first mismatch in document order is the one reported.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : cursor_(body) {}

  void readBody(paymentRequiredBody& out) {
    const Kind kind = cursor_.peek();
    if (kind == Kind::Null) return cursor_.skip();
    if (kind != Kind::Object) return mismatch(kind, bodyPath, "object");
    cursor_.enter();
    while (cursor_.next()) {
      cursor_.readKey(key_);
      switch (json::matchKey(key_, bodyKeys, bodyFieldCount)) {
        case error:
          checkText("paymentRequiredBody.error");
          break;
        case accepts:
          readAccepts(out);
          break;
        case reason:
          checkText("paymentRequiredBody.reason");
          break;
        default:
          cursor_.skip();
          break;
      }
    }
  }

  // The first mismatch, if any.
  const std::optional<std::string>& mismatch() const { return mismatch_; }

 private:
  // A later array is read over the elements already there, so keys it leaves out keep their
  // earlier values; the list then takes the later array's length. Only the first element is
  // kept: each later one is checked for mismatches alone.
  void readAccepts(paymentRequiredBody& out) {
    const Kind kind = cursor_.peek();
    if (kind == Kind::Null) {
      out.FirstAccepted = PaymentRequirements();
      out.AcceptsLength = 0;
      return cursor_.skip();
    }
    if (kind != Kind::Array) return mismatch(kind, acceptsPath, "array");
    cursor_.enter();
    size_t count = 0;
    while (cursor_.next()) {
      readRequirement(count == 0 ? &out.FirstAccepted : nullptr);
      ++count;
    }
    out.AcceptsLength = count;
    if (count == 0) out.FirstAccepted = PaymentRequirements();
  }

  // Into out, or only checked when out is null.
  void readRequirement(PaymentRequirements* out) {
    const Kind kind = cursor_.peek();
    if (kind == Kind::Null) return cursor_.skip();  // the element stays as it was
    if (kind != Kind::Object) return mismatch(kind, acceptsPath, "object");
    cursor_.enter();
    while (cursor_.next()) {
      cursor_.readKey(key_);
      const size_t field = json::matchKey(key_, requirementKeys, requirementCount);
      if (field == requirementCount) {
        cursor_.skip();
        continue;
      }
      path_.assign(acceptsPath).append(".").append(requirementKeys[field]);
      if (out != nullptr) {
        readText(out->*requirementFields[field], path_);
      } else {
        checkText(path_);
      }
    }
  }

  // A string replaces the field, null leaves it as it was.
  void readText(std::string& field, std::string_view path) {
    const Kind kind = cursor_.peek();
    if (kind == Kind::String) return cursor_.readString(field);
    if (kind == Kind::Null) return cursor_.skip();
    mismatch(kind, path, "string");
  }

  // A text that is not kept: only its type matters, the syntax having been checked already.
  void checkText(std::string_view path) {
    const Kind kind = cursor_.peek();
    if (kind == Kind::String || kind == Kind::Null) return cursor_.skip();
    mismatch(kind, path, "string");
  }

  void mismatch(Kind found, std::string_view path, std::string_view expected) {
    if (!mismatch_) {
      std::string& m = mismatch_.emplace("cannot decode JSON ");
      m.append(json::kindName(found)).append(" into ").append(path);
      m.append(" (expected ").append(expected).append(")");
    }
    cursor_.skip();
  }

  json::Cursor cursor_;
  std::string key_;
  std::string path_;
  std::optional<std::string> mismatch_;
};

constexpr std::string_view bodyOpen = " (body: ";
constexpr std::string_view bodyClose = ")";

// "decoding 402 body: %w (body: %s)"; the body is copied once, into the message.
base::Error decodingError(base::Error reader, std::string_view body) {
  return base::Error::wrap("decoding 402 body: ", std::move(reader), {bodyOpen, body, bodyClose});
}

// Whether "accepts" has an element, and the first one; nothing else of the body is kept.
struct Decoded {
  std::optional<std::string> mismatch;
  size_t acceptsLength = 0;
  PaymentRequirements first;
};

Decoded decode(std::string_view body) {
  paymentRequiredBody read;
  BodyReader reader(body);
  reader.readBody(read);
  Decoded out;
  out.mismatch = reader.mismatch();
  out.acceptsLength = read.AcceptsLength;
  if (!out.mismatch) out.first = std::move(read.FirstAccepted);
  return out;
}

}  // namespace

base::Result<PaymentRequirements> parsePaymentRequirements(std::string_view body) {
  // The whole body is checked before anything is read, so a syntax error wins over any type
  // mismatch that comes earlier in the body.
  if (base::MaybeError err = json::checkSyntax(body))
    return {{}, decodingError(std::move(*err), body)};
  Decoded decoded = decode(body);
  if (decoded.mismatch) return {{}, decodingError(base::Error(std::move(*decoded.mismatch)), body)};
  if (decoded.acceptsLength == 0) {
    std::string message = "402 response contained no accepts[] requirements";
    message.reserve(message.size() + bodyOpen.size() + body.size() + bodyClose.size());
    message.append(bodyOpen).append(body).append(bodyClose);
    return {{}, base::Error(std::move(message))};
  }
  return {std::move(decoded.first), std::nullopt};
}

}  // namespace tollcaller::payment
