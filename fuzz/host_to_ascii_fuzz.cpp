// The ASCII form of any host text: an ASCII host converts and stays as it is; a converted
// host converts again to itself; only a host with a non-ASCII byte can be refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "property.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::string_view host = inputText(data, size);
  bool ascii = true;
  for (char c : host) ascii = ascii && static_cast<unsigned char>(c) < 0x80;

  const base::Result<std::string> r = url::hostToAscii(host);
  if (!r.ok()) {
    require(!ascii, "an ASCII host always converts", host);
    return 0;
  }
  if (ascii) requireEqual(r.value, host, "an ASCII host stays as it is");
  const base::Result<std::string> twice = url::hostToAscii(r.value);
  require(twice.ok(), "a converted host converts again", r.value);
  requireEqual(twice.value, r.value, "a converted host converts to itself");
  return 0;
}
