#include "http/gzip_decoder.h"

#include <string>

namespace tollcaller::http {
namespace {

// 16 + MAX_WBITS: gzip framing only; a zlib or raw deflate stream is not what was announced.
constexpr int gzipWindowBits = 16 + MAX_WBITS;
constexpr size_t minOutRoom = size_t{256} << 10;

base::Error gzipError(const z_stream& zs, const char* fallback) {
  return base::Error(std::string("invalid gzip data: ") + (zs.msg != nullptr ? zs.msg : fallback));
}

}  // namespace

GzipDecoder::GzipDecoder() { ready_ = inflateInit2(&zs_, gzipWindowBits) == Z_OK; }

GzipDecoder::~GzipDecoder() {
  if (ready_) inflateEnd(&zs_);
}

base::MaybeError GzipDecoder::feed(const char* data, size_t size, base::ByteBuffer& out) {
  if (!ready_) return base::Error("invalid gzip data: decoder could not start");
  // zlib's counters are 32-bit; feed large pieces in slices it can take.
  while (size > 0) {
    const size_t slice = size < (size_t{1} << 30) ? size : (size_t{1} << 30);
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs_.avail_in = static_cast<uInt>(slice);
    data += slice;
    size -= slice;
    while (zs_.avail_in > 0) {
      if (!inMember_) {
        // A member begins: the previous one ended cleanly, so start afresh on its successor.
        inflateReset(&zs_);
        inMember_ = true;
      }
      const size_t room =
          out.capacity() - out.size() >= minOutRoom ? out.capacity() - out.size() : minOutRoom;
      char* dst = out.tail(room);
      if (dst == nullptr) {
        return base::Error("body does not fit in memory: allocation of " +
                           std::to_string(out.size() + room) + " bytes refused");
      }
      const size_t give = room < (size_t{1} << 30) ? room : (size_t{1} << 30);
      zs_.next_out = reinterpret_cast<Bytef*>(dst);
      zs_.avail_out = static_cast<uInt>(give);
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      out.commit(give - zs_.avail_out);
      if (rc == Z_STREAM_END) {
        inMember_ = false;
      } else if (rc == Z_BUF_ERROR) {
        // No progress possible with the room given: only happens when input is exhausted.
        break;
      } else if (rc != Z_OK) {
        return gzipError(zs_, "corrupt stream");
      }
    }
  }
  return std::nullopt;
}

base::MaybeError GzipDecoder::finish() const {
  if (inMember_) return base::Error("invalid gzip data: unexpected end of compressed stream");
  return std::nullopt;
}

}  // namespace tollcaller::http
