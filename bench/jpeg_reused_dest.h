// libjpeg's destination into memory kept from encode to encode, as our memory stream keeps its
// capacity: it writes straight into the buffer and doubles it when full, so that after the first
// encode none grows. (jpeg_mem_dest, handed back its own buffer, grows it at the end of every
// encode, when the buffer fills exactly, and copies the whole of it.) Shared by the JPEG benchmark
// and the peer's own process, so that both time the same destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

struct TReusedDest {
  jpeg_destination_mgr Mgr{};
  std::vector<uint8_t> Buffer;
  size_t Used = 0;

  void Attach(jpeg_compress_struct& I) {
    Mgr.init_destination = [](j_compress_ptr C) {
      auto* d = static_cast<TReusedDest*>(C->client_data);
      if (d->Buffer.empty()) d->Buffer.resize(size_t(1) << 16);
      d->Mgr.next_output_byte = d->Buffer.data();
      d->Mgr.free_in_buffer = d->Buffer.size();
    };
    Mgr.empty_output_buffer = [](j_compress_ptr C) -> boolean {
      auto* d = static_cast<TReusedDest*>(C->client_data);
      const size_t used = d->Buffer.size();
      d->Buffer.resize(used * 2);
      d->Mgr.next_output_byte = d->Buffer.data() + used;
      d->Mgr.free_in_buffer = d->Buffer.size() - used;
      return TRUE;
    };
    Mgr.term_destination = [](j_compress_ptr C) {
      auto* d = static_cast<TReusedDest*>(C->client_data);
      d->Used = d->Buffer.size() - d->Mgr.free_in_buffer;
    };
    I.client_data = this;
    I.dest = &Mgr;
  }
};
