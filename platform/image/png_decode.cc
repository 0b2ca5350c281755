// PNG through libpng: header, memory check, every row of every pass into one row buffer, then the end.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/image/decode_internal.h"

namespace qv::image::detail {

namespace {

struct PngState {
  std::string_view data;
  size_t offset = 0;
  std::string error;
  // Kept outside the setjmp block, so that a jump out of png_read_row does not skip the vector's
  // destructor.
  std::vector<unsigned char> row;
};

// libpng requires that this does not return. The message is copied first, then the jump lands in
// the else branch of decode_png.
void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  state->error = message;
  png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  // A libpng read callback cannot report a short count, so 8 bytes wanted with 5 left is an error,
  // and png_error does not come back.
  if (state->data.size() - state->offset < length) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, state->data.data() + state->offset, length);
  state->offset += length;
}

}  // namespace

qv::Result<void, DecodeError> decode_png(std::string_view bytes, uint64_t limit) {
  PngState state;
  state.data = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (png == nullptr) return qv::Err(DecodeError{"cannot create the PNG reader"});
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return qv::Err(DecodeError{"cannot create the PNG reader"});
  }
  std::string failure;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &state, on_read);
    // Raises libpng's own width and height limits to the largest a PNG may state, leaving
    // over_limit to judge the size.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    // Gives 7 for an interlaced image and 1 otherwise; each pass then takes height calls of
    // png_read_row.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    // The row size already includes the bytes per pixel, hence the 1: 3000-byte rows times 500
    // lines need 1500000 bytes.
    if (auto over = over_limit(row_bytes, height, 1, limit)) {
      failure = *over;
    } else {
      state.row.resize(row_bytes);
      for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, state.row.data(), nullptr);
      }
      // Reads on to the closing chunk, so data cut off after the last row still fails.
      png_read_end(png, nullptr);
    }
  } else {
    failure = state.error.empty() ? "PNG decoding failed" : state.error;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!failure.empty()) return qv::Err(DecodeError{failure});
  return qv::Ok();
}

}  // namespace qv::image::detail
