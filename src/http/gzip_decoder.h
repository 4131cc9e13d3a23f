// Undoes "Content-Encoding: gzip" while the body is read, straight into the body buffer, so a
// compressed body is never held twice. Concatenated gzip members decode as one stream.
#pragma once

#include <cstddef>

#include <zlib.h>

#include "base/byte_buffer.h"
#include "base/error.h"

namespace tollcaller::http {

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Inflates the next piece of the compressed body onto the end of out.
  base::MaybeError feed(const char* data, size_t size, base::ByteBuffer& out);
  // Called at the end of the body: an empty body is an empty result, a member cut short is an
  // error.
  base::MaybeError finish() const;

 private:
  z_stream zs_{};
  bool ready_ = false;
  bool inMember_ = false;  // bytes of a member seen, its end not yet reached
};

}  // namespace tollcaller::http
