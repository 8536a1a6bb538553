// Invariants:
// 1. The z_stream always has its input in `input`; nothing else feeds it.
// 2. produced_ counts exactly the bytes handed out since the last restart.
// 3. Damage ends the data: the bytes decompressed before it are handed out,
//    every read after them fails with EILSEQ, and damaged() says so.
#include "platform/inflate.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/env.h"

namespace platform {

namespace {
constexpr std::size_t kInputSize = std::size_t{64} * 1024;
// gzip wrapping only (16), with the largest window.
constexpr int kGzipWindowBits = 15 + 16;
}  // namespace

struct InflateStream::State {
  z_stream stream{};
  unsigned char input[kInputSize] = {};
  bool ready = false;
  bool input_ended = false;  // the file has no more compressed bytes
  bool finished = false;     // the data ended (or was cut short)
  bool cut_short = false;    // it ended inside a member
  bool damaged = false;      // it ended at damaged data
};

InflateStream::InflateStream() : state_(std::make_unique<State>()) {
  state_->ready = inflateInit2(&state_->stream, kGzipWindowBits) == Z_OK;
}

InflateStream::~InflateStream() {
  if (state_->ready) inflateEnd(&state_->stream);
}

int InflateStream::restart(int fd) {
  if (!state_->ready || env().seekFile(fd, 0) != 0) return -1;
  inflateReset(&state_->stream);
  state_->stream.avail_in = 0;
  state_->input_ended = false;
  state_->finished = false;
  state_->cut_short = false;
  state_->damaged = false;
  produced_ = 0;
  return 0;
}

namespace {

// What one call of inflate says of the data: a member ended (the data ends
// with the file, or padding of zero bytes, else another member follows),
// the input ran out inside a member (cut short), or the data is damaged.
void noteInflateResult(int rc, z_stream* z, bool input_ended, bool* finished, bool* cut_short,
                       bool* damaged) {
  if (rc == Z_STREAM_END) {
    const bool at_file_end = z->avail_in == 0 && input_ended;
    const bool padding = z->avail_in > 0 && z->next_in[0] == 0;
    if (at_file_end || padding) {
      *finished = true;
    } else {
      inflateReset(z);
    }
  } else if (rc == Z_BUF_ERROR && z->avail_in == 0 && input_ended) {
    // Cut short: what was there is all there is. A member that had not
    // begun (the file ends right after the one before) is no cut.
    *finished = true;
    *cut_short = z->total_in > 0;
  } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
    *damaged = true;  // not gzip data, or damaged
    *finished = true;
  }
}

}  // namespace

long InflateStream::read(int fd, char* dst, std::size_t count) {
  State& s = *state_;
  if (!s.ready) {
    errno = ENOMEM;
    return -1;
  }
  if (s.damaged) {
    errno = EILSEQ;
    return -1;
  }
  z_stream& z = s.stream;
  z.next_out = reinterpret_cast<Bytef*>(dst);
  z.avail_out = static_cast<uInt>(count);
  while (z.avail_out > 0 && !s.finished) {
    if (z.avail_in == 0 && !s.input_ended) {
      long n = env().readFile(fd, s.input, sizeof s.input);
      if (n < 0) return -1;
      if (n == 0) s.input_ended = true;
      z.next_in = s.input;
      z.avail_in = static_cast<uInt>(n);
    }
    noteInflateResult(inflate(&z, Z_NO_FLUSH), &z, s.input_ended, &s.finished, &s.cut_short,
                      &s.damaged);
  }
  long done = static_cast<long>(count - z.avail_out);
  if (done == 0 && s.damaged) {
    errno = EILSEQ;
    return -1;
  }
  produced_ += done;
  return done;
}

bool InflateStream::cutShort() const { return state_->cut_short; }

bool InflateStream::damaged() const { return state_->damaged; }

}  // namespace platform
