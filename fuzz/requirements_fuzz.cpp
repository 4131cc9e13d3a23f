// The decoder of 402 bodies on any body:
// - it never accepts what the syntax check refuses, and for such a body its error is the
//   syntax message inside "decoding 402 body: %w (body: %s)";
// - every error quotes the whole body unchanged and leaves the record all empty; the
//   no-requirement error wraps nothing;
// - an accepted body is an object, and every field it yields is valid UTF-8 (bytes that are
//   not become U+FFFD when read);
// - decoding never holds more than twice the body plus a small constant on the heap, however
//   the body is made (many small elements of "accepts" must not each cost a record).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/syntax.h"
#include "payment/requirements.h"
#include "property.h"

// The allocator hooks of the sanitizer runtime, where there is one (weak: a build without it
// simply checks no bound).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                              void (*)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

namespace tollcaller::fuzz {
namespace {

// Heap bytes allocated and not yet freed since the count was started, and their peak.
std::atomic<bool> counting{false};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void onMalloc(const volatile void*, size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const long long live =
      liveBytes.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
}

void onFree(const volatile void* p) {
  if (!counting.load(std::memory_order_relaxed) || p == nullptr) return;
  liveBytes.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
}

bool hooksInstalled() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_get_allocated_size != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  return installed;
}

// Room for the reader's own small state (keys, paths, nesting) and the error's fixed text.
constexpr long long heapSlack = 64 * 1024;

bool allEmpty(const payment::PaymentRequirements& r) {
  return r.Scheme.empty() && r.Amount.empty() && r.Asset.empty() && r.Network.empty() &&
         r.PayTo.empty() && r.ProductID.empty() && r.Resource.empty() && r.Nonce.empty();
}

void checkFieldsAreUtf8(const payment::PaymentRequirements& r) {
  for (const std::string* field : {&r.Scheme, &r.Amount, &r.Asset, &r.Network, &r.PayTo,
                                   &r.ProductID, &r.Resource, &r.Nonce}) {
    require(isValidUtf8(*field), "every decoded field is valid UTF-8", *field);
  }
}

std::string_view withoutLeadingWhiteSpace(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

}  // namespace
}  // namespace tollcaller::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::string_view body = inputText(data, size);

  const base::MaybeError syntax = json::checkSyntax(body);
  const bool measured = hooksInstalled();
  liveBytes = 0;
  peakBytes = 0;
  counting = measured;
  const base::Result<payment::PaymentRequirements> r = payment::parsePaymentRequirements(body);
  counting = false;
  if (measured) {
    // Freed blocks that were allocated before counting began can only lower the figure.
    const long long bound = 2 * static_cast<long long>(body.size()) + heapSlack;
    require(peakBytes.load() <= bound, "decoding holds at most twice the body on the heap",
            std::to_string(peakBytes.load()) + " bytes at peak for a body of " +
                std::to_string(body.size()));
  }
  const std::string quoted = " (body: " + std::string(body) + ")";

  if (syntax) {
    require(!r.ok(), "the decoder never accepts what the syntax check refuses", body);
    requireEqual(r.error->message(), "decoding 402 body: " + syntax->message() + quoted,
                 "a refused body gives the syntax message in the decoding error");
  }
  if (!r.ok()) {
    require(allEmpty(r.value), "a failed decoding leaves the record all empty");
    const std::string& message = r.error->message();
    if (message.compare(0, 19, "decoding 402 body: ") == 0) {
      require(message.size() >= quoted.size() &&
                  message.compare(message.size() - quoted.size(), quoted.size(), quoted) == 0,
              "the decoding error ends with the whole body", message);
      require(r.error->cause() != nullptr, "the reader's error stays reachable", message);
    } else {
      requireEqual(message, "402 response contained no accepts[] requirements" + quoted,
                   "the only other error is the no-requirement one");
      require(r.error->cause() == nullptr, "the no-requirement error wraps nothing", message);
    }
    return 0;
  }
  require(withoutLeadingWhiteSpace(body).substr(0, 1) == "{", "only an object can be accepted",
          body);
  checkFieldsAreUtf8(r.value);
  return 0;
}
