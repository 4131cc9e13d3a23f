// Test data: a string compressed as one gzip member.
#pragma once

#include <string>

#include <zlib.h>

namespace tollcaller::testing {

// 16 + MAX_WBITS asks zlib for the gzip wrapper rather than its own. The buffer is deflateBound
// plus 32 spare bytes, so a single Z_FINISH call completes, and it is then cut to total_out.
inline std::string gzipOf(const std::string& plain) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(plain.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace tollcaller::testing
