// JPEG through libjpeg-turbo: header, memory check, every scanline into one row buffer. Warnings about
// damaged or truncated data count as failures.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "platform/image/decode_internal.h"

namespace qv::image::detail {

namespace {

struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  std::string text;
};

void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  err->text = buffer;
  std::longjmp(err->jump, 1);
}

// A warning means damaged or truncated data, except stray bytes before a marker, which many encoders
// leave and which lose nothing.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA) on_error_exit(cinfo);
}

}  // namespace

qv::Result<void, DecodeError> decode_jpeg(std::string_view bytes, uint64_t limit) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_error_exit;
  err.base.emit_message = on_message;
  std::vector<unsigned char> row;
  std::string failure;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(limit);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_calc_output_dimensions(&cinfo);
    // Progressive and multi-scan images keep every coefficient (2 bytes each) until the end.
    const uint64_t per_pixel = cinfo.progressive_mode || cinfo.buffered_image ? 2ULL * cinfo.num_components
                                                                              : cinfo.output_components;
    if (auto over = over_limit(cinfo.output_width, cinfo.output_height,
                               std::max<uint64_t>(per_pixel, cinfo.output_components), limit)) {
      failure = *over;
    } else {
      jpeg_start_decompress(&cinfo);
      row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
      JSAMPROW rows[1] = {row.data()};
      while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
      jpeg_finish_decompress(&cinfo);
    }
  } else {
    failure = err.text.empty() ? "JPEG decoding failed" : err.text;
  }
  jpeg_destroy_decompress(&cinfo);
  if (!failure.empty()) return qv::Err(DecodeError{failure});
  return qv::Ok();
}

}  // namespace qv::image::detail
