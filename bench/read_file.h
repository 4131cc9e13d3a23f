// Reading a whole file into a ByteBuffer the way the client holds a response body: sized once
// from the length known up front (the file's size here, Content-Length there), then read in
// large pieces straight into the buffer, its memory backed ahead on a second thread for a large
// file.
#pragma once

#include "base/byte_buffer.h"

namespace tollcaller::bench {

// False when the file cannot be opened or read, or memory is refused.
bool readWholeFile(const char* path, base::ByteBuffer& out);

}  // namespace tollcaller::bench
