/*
 * Computes small patterns and encodes them in memory as PNG, JPEG, GIF or WebP, returning the
 * finished file as a string. The PNG and GIF paths append to that string through write callbacks,
 * while JPEG and WebP fill a buffer the library allocates, which is copied out and then freed. No
 * randomness goes into the pixels, so equal arguments draw the same picture.
 */
#include "platform/image/tests/encoders.h"

#include <gif_lib.h>
#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace qv::image::testing {

namespace {

// Values wrap at 256, so x = 40 gives red 280 - 256 = 24. Alpha falls from 255 at the left edge,
// so an image wider than one pixel has some transparency. `shift` moves red and blue, which makes
// animation frames differ.
std::vector<uint8_t> rgba(int width, int height, int shift = 0) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 7 + shift);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>((x ^ y) + shift);
      p[3] = static_cast<uint8_t>(255 - x);
    }
  }
  return px;
}

void png_write(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
// Nothing is buffered here, but a null callback would make libpng use its default flush, which
// treats the io pointer as a FILE.
void png_flush(png_structp) {}

// giflib takes a return value other than `n` as a failed write.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

}  // namespace

std::string make_png(int width, int height, int color_type, int bit_depth, bool interlaced) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, so it has to be set before the calls
  // below.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png encode");
  png_set_write_fn(png, &out, png_write, png_flush);
  png_set_IHDR(png, info, width, height, bit_depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, palette, 4);
  }
  png_write_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<uint8_t> row(row_bytes);
  const int passes = png_set_interlace_handling(png);
  // Adam7 takes seven passes, each given all the rows in full; libpng picks the pixels it needs,
  // so a row must come out the same in every pass.
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      // Palette bytes are indices and must stay below 4, the number of colours set above.
      for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(color_type == PNG_COLOR_TYPE_PALETTE ? (i + y) % 4 : i * 3 + y);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string make_jpeg(int width, int height, bool progressive, bool grey) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The null buffer makes libjpeg allocate one; pointer and size are final only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Reads the input colour space set above and resets quality and scan settings, so those are
  // chosen after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 3 + cinfo.next_scanline * 2);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

std::string make_gif(int width, int height, int frames, bool interlaced) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  // The graphics control extension below belongs to GIF89a, and the version must be set before the
  // screen descriptor writes the header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  std::vector<GifPixelType> row(static_cast<size_t>(width));
  for (int f = 0; f < frames; ++f) {
    // A delay of 10 hundredths of a second, low byte first, with no transparent colour.
    unsigned char gce[4] = {0, 10, 0, 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y + f) % 4);
      EGifPutLine(gif, row.data(), width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::string make_webp(int width, int height, bool lossless) {
  std::vector<uint8_t> px = rgba(width, height);
  uint8_t* output = nullptr;
  size_t size = lossless ? WebPEncodeLosslessRGBA(px.data(), width, height, width * 4, &output)
                         : WebPEncodeRGBA(px.data(), width, height, width * 4, 80, &output);
  std::string out(reinterpret_cast<char*>(output), size);
  WebPFree(output);
  return out;
}

std::string make_animated_webp(int width, int height, int frames) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> px = rgba(width, height, f * 40);
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.width = width;
    pic.height = height;
    pic.use_argb = 1;
    WebPPictureImportRGBA(&pic, px.data(), width * 4);
    WebPAnimEncoderAdd(encoder, &pic, f * 100, &config);
    WebPPictureFree(&pic);
  }
  // The null frame only gives the end time: three frames start at 0, 100 and 200 ms, and 300 ends
  // the last one.
  WebPAnimEncoderAdd(encoder, nullptr, frames * 100, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  std::string out(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

}  // namespace qv::image::testing
