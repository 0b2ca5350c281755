/*
 * Turns image bytes into 8-bit pixels, resamples them and writes them out again as JPEG or PNG.
 * decode_image sniffs the format from the content and passes the bytes to one decoder per format;
 * each reads the header and runs check_limit before it makes its pixel buffer. JPEG gives three
 * channels, the others four, and the resizer and the PNG encoder go by that count. The C libraries
 * report failure in their own ways, by a jump, a return code or a message in a struct, and each is
 * turned into an error text here.
 */
#include "core/media/image_codec.h"

#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "platform/image/image.h"
#include "platform/image/size.h"

namespace qv::media {

namespace {

// Counts four bytes for each pixel whatever the format, so the default limit of 536870912 bytes
// allows 134217728 pixels: 16384x8192 just passes, one more row does not. The bound on each side
// comes first because it keeps the product w * h within 64 bits.
Result<void, std::string> check_limit(std::uint64_t w, std::uint64_t h, std::uint64_t limit) {
  if (w == 0 || h == 0) return Err(std::string("image has no pixels"));
  if (w > 0xFFFFFFFFull / 4 || h > 0xFFFFFFFFull / 4 || w * h > limit / 4)
    return Err("image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is over the memory limit");
  return Ok();
}

// `mgr` has to stay the first member: libjpeg knows just a pointer to it, and jpeg_fail casts that
// pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error exit does not return. The message is formatted into `text`
// before the jump, while the codec object still holds the error's details; the setjmp branch then
// destroys that object and returns the text.
void jpeg_fail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->text);
  std::longjmp(e->jump, 1);
}

// `aw` and `ah` are the smallest sides the caller can use, and a zero in either turns the scaling
// off. The limit is checked against the full size, even if a reduced scale is chosen afterwards.
Result<Pixels, std::string> decode_jpeg(std::string_view bytes, std::uint32_t aw, std::uint32_t ah,
                                        std::uint64_t limit) {
  jpeg_decompress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.text[0] = 0;
  Pixels out;
  std::vector<JSAMPLE> inks;  // one row of CMYK data; made before the jump point, as `out` is
  // A longjmp runs no destructors, so objects that own memory must exist before this point; they
  // are then released by the normal return from this branch.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    return Err(std::string(err.text));
  }
  jpeg_create_decompress(&c);
  // The library reads from the caller's memory without copying it, so `bytes` has to stay valid
  // until decoding ends.
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&c, TRUE);
  if (auto ok = check_limit(c.image_width, c.image_height, limit); !ok) {
    jpeg_destroy_decompress(&c);
    return Err(ok.error());
  }
  // The library gives no RGB for CMYK (or YCCK) data: it is read as CMYK and mixed into RGB here.
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  c.scale_num = 1;
  c.scale_denom = 1;
  if (aw > 0 && ah > 0) {
    // Tries the strongest reduction first and takes the first that is still large enough, with
    // sides rounded up as libjpeg does. For 4000x3000 and a wish of 900x700, 1/8 gives 500x375 and
    // is too small, 1/4 gives 1000x750 and is taken. If none fits, the scale stays 1/1.
    for (unsigned denom : {8u, 4u, 2u}) {
      const std::uint64_t w = (c.image_width + denom - 1) / denom, h = (c.image_height + denom - 1) / denom;
      if (w >= aw && h >= ah) {
        c.scale_denom = denom;
        break;
      }
    }
  }
  jpeg_start_decompress(&c);
  // The output size is known once decompression has started, and it is the scaled size, not that
  // of the header.
  out.width = c.output_width;
  out.height = c.output_height;
  out.channels = 3;
  out.data.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  // Files with an Adobe marker (as image editors write CMYK) hold the inks inverted: 255 is no ink.
  const bool inverted = c.saw_Adobe_marker;
  if (cmyk) inks.resize(static_cast<std::size_t>(out.width) * 4);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.data.data() + static_cast<std::size_t>(c.output_scanline) * out.width * 3;
    if (!cmyk) {
      jpeg_read_scanlines(&c, &row, 1);
      continue;
    }
    JSAMPROW ink_row = inks.data();
    jpeg_read_scanlines(&c, &ink_row, 1);
    for (std::size_t x = 0; x < out.width; ++x) {
      const JSAMPLE* ink = &inks[x * 4];
      // Both conventions are brought to "255 is no ink" first. Each colour is then multiplied by
      // the black channel, and 127 is added so that the division rounds to nearest: v = 200 and k
      // = 128 give (25600 + 127) / 255 = 100.
      const unsigned k = inverted ? ink[3] : 255u - ink[3];
      for (int i = 0; i < 3; ++i) {
        const unsigned v = inverted ? ink[i] : 255u - ink[i];
        row[x * 3 + i] = static_cast<std::uint8_t>((v * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

Result<Pixels, std::string> decode_png(std::string_view bytes, std::uint64_t limit) {
  // libpng's simplified interface expects the struct zeroed, with the version set, before the
  // first call.
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return Err(std::string(img.message));
  if (auto ok = check_limit(img.width, img.height, limit); !ok) {
    png_image_free(&img);
    return Err(ok.error());
  }
  // The format is set before the buffer is sized, because PNG_IMAGE_SIZE computes from it. libpng
  // converts palette, grey and 16-bit files to RGBA by itself.
  img.format = PNG_FORMAT_RGBA;
  Pixels out;
  out.width = img.width;
  out.height = img.height;
  out.channels = 4;
  out.data.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tightly packed rows. A finished read releases libpng's own state, so
  // the success path needs no png_image_free.
  if (!png_image_finish_read(&img, nullptr, out.data.data(), 0, nullptr)) {
    std::string text = img.message;
    png_image_free(&img);
    return Err(text);
  }
  return out;
}

Result<Pixels, std::string> decode_webp(std::string_view bytes, std::uint64_t limit) {
  int w = 0, h = 0;
  if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h))
    return Err(std::string("not a WebP image"));
  // Returns here if the size is refused, before the pixel buffer is made.
  QV_TRY(check_limit(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), limit));
  Pixels out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.channels = 4;
  out.data.resize(static_cast<std::size_t>(w) * h * 4);
  if (!WebPDecodeRGBAInto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data.data(),
                          out.data.size(), w * 4))
    return Err(std::string("WebP decoding failed"));
  return out;
}

// Read position over the caller's bytes, which are not copied. It must outlive the giflib handle
// that points to it, which is why it is declared before the GifHandle.
struct GifSource {
  std::string_view bytes;
  std::size_t at = 0;
};

// giflib's read callback. At the end of the data it returns fewer bytes than asked for, down to 0,
// which giflib treats as a failed read, so a truncated file ends in an error.
int gif_read(GifFileType* gif, GifByteType* buf, int n) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), s->bytes.size() - s->at);
  std::memcpy(buf, s->bytes.data() + s->at, take);
  s->at += take;
  return static_cast<int>(take);
}

// Closes the giflib handle on every way out of a function, which lets the many early returns stay
// free of cleanup.
struct GifHandle {
  GifFileType* gif = nullptr;
  ~GifHandle() {
    int e = 0;
    if (gif) DGifCloseFile(gif, &e);
  }
};

std::string gif_error_text(const GifFileType* gif, const char* fallback) {
  const char* text = GifErrorString(gif->Error);
  return std::string(text ? text : fallback);
}

// The first frame, read line by line onto the logical screen: a frame that reaches past the screen is
// clipped, and only the screen and one line of the frame are ever held, whatever size the frame claims.
Result<Pixels, std::string> decode_gif(std::string_view bytes, std::uint64_t limit) {
  GifSource src{bytes};
  int err = 0;
  GifHandle h;
  h.gif = DGifOpen(&src, gif_read, &err);
  if (!h.gif) return Err(std::string(GifErrorString(err) ? GifErrorString(err) : "GIF open failed"));
  QV_TRY(check_limit(static_cast<std::uint64_t>(h.gif->SWidth), static_cast<std::uint64_t>(h.gif->SHeight), limit));
  // -1 equals no pixel value, so without a graphics control block nothing is treated as
  // transparent. If several blocks precede the frame, the last one counts.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(h.gif, &type) != GIF_OK) return Err(gif_error_text(h.gif, "GIF read failed"));
    if (type == TERMINATE_RECORD_TYPE) return Err(std::string("GIF has no frame"));
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(h.gif, &code, &ext) != GIF_OK) return Err(gif_error_text(h.gif, "GIF read failed"));
    GraphicsControlBlock gcb;
    // The first byte of an extension block is its length, so the data starts at ext + 1.
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
      transparent = gcb.TransparentColor;
    // The sub-blocks must be read up to the null that ends them, or the next record would be
    // looked for in the middle of the extension.
    while (ext) {
      if (DGifGetExtensionNext(h.gif, &ext) != GIF_OK) return Err(gif_error_text(h.gif, "GIF read failed"));
    }
  }
  if (DGifGetImageDesc(h.gif) != GIF_OK) return Err(gif_error_text(h.gif, "GIF read failed"));
  const GifImageDesc& frame = h.gif->Image;
  const int fl = frame.Left, ft = frame.Top, fw = frame.Width, fh = frame.Height;
  // The frame's pixels are decoded even where they fall off the screen; their number is held to the limit.
  QV_TRY(check_limit(static_cast<std::uint64_t>(fw), static_cast<std::uint64_t>(fh), limit));
  // A frame's own colour table takes precedence over the one of the screen.
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : h.gif->SColorMap;
  if (!map) return Err(std::string("GIF has no colour table"));
  Pixels out;
  out.width = static_cast<std::uint32_t>(h.gif->SWidth);
  out.height = static_cast<std::uint32_t>(h.gif->SHeight);
  out.channels = 4;
  // Filled with zeros, so whatever the frame does not cover or marks as transparent stays fully
  // transparent.
  out.data.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  std::vector<GifPixelType> line(static_cast<std::size_t>(fw));
  auto paint = [&](int y) {
    const int oy = ft + y;
    if (oy < 0 || oy >= static_cast<int>(out.height)) return;
    for (int x = 0; x < fw; ++x) {
      const int ox = fl + x;
      if (ox < 0 || ox >= static_cast<int>(out.width)) continue;
      const int index = line[static_cast<std::size_t>(x)];
      // An index past the end of the colour table is skipped like a transparent one, which keeps
      // the lookup inside the table.
      if (index == transparent || index >= map->ColorCount) continue;
      std::uint8_t* p = &out.data[(static_cast<std::size_t>(oy) * out.width + ox) * 4];
      p[0] = map->Colors[index].Red;
      p[1] = map->Colors[index].Green;
      p[2] = map->Colors[index].Blue;
      p[3] = 255;
    }
  };
  // An interlaced frame sends its rows in four passes.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = frame.Interlace ? kStart[pass] : 0; y < fh; y += frame.Interlace ? kStep[pass] : 1) {
      // Rows that fall off the screen are read as well, because the compressed data can be decoded
      // only in sequence.
      if (DGifGetLine(h.gif, line.data(), fw) != GIF_OK) return Err(gif_error_text(h.gif, "GIF frame read failed"));
      paint(y);
    }
  }
  return out;
}

// For output position i, `first[i]` is the first input position it draws from, and its weights
// start at w[i * taps]. The fixed stride leaves unused zeros behind shorter rows.
struct Weights {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> w;  // count[i] weights per output, at stride `taps`
  int taps = 0;
};

// The product sinc(x) * sinc(x / 3), cut to zero from 3 outwards. Near zero the formula would
// divide 0 by 0, so its limit of 1 is returned.
double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = M_PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Computes the weights for one direction. When shrinking, the kernel is widened by the scale so
// that every input pixel contributes; when enlarging it keeps its width of 3. For 8 to 4 the scale
// is 2, the support 6 and taps 13; output 0 is centred at 1.0, its range of -5 to 7 is cut to 0 to
// 7, and it gets 7 weights.
Weights make_weights(std::uint32_t in, std::uint32_t out) {
  Weights ws;
  const double scale = static_cast<double>(in) / out;
  const double filter_scale = std::max(1.0, scale);
  const double support = 3.0 * filter_scale;
  ws.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  ws.first.resize(out);
  ws.count.resize(out);
  ws.w.assign(static_cast<std::size_t>(out) * ws.taps, 0.f);
  for (std::uint32_t i = 0; i < out; ++i) {
    // Pixel centres lie at half positions on both sides; without the 0.5 the result would be
    // shifted against the input.
    const double center = (i + 0.5) * scale;
    int lo = static_cast<int>(std::floor(center - support));
    int hi = static_cast<int>(std::ceil(center + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, static_cast<int>(in));
    double sum = 0;
    std::vector<double> tmp;
    for (int j = lo; j < hi; ++j) {
      const double v = lanczos3((j + 0.5 - center) / filter_scale);
      tmp.push_back(v);
      sum += v;
    }
    // Trim zero weights at the ends.
    int a = 0, b = static_cast<int>(tmp.size());
    while (a < b && tmp[a] == 0.0) ++a;
    while (b > a && tmp[b - 1] == 0.0) --b;
    // Keeps a row within its slot of `taps` weights, so it cannot write into the next one.
    if (b - a > ws.taps) b = a + ws.taps;
    ws.first[i] = lo + a;
    ws.count[i] = b - a;
    if (sum == 0) sum = 1;
    // Dividing by the sum makes the weights add up to 1, also at the borders where part of the
    // kernel was cut off; otherwise the edges would come out with a wrong brightness.
    for (int k = a; k < b; ++k) ws.w[static_cast<std::size_t>(i) * ws.taps + (k - a)] = static_cast<float>(tmp[k] / sum);
  }
  return ws;
}

// The kernel has negative lobes, so sums next to hard edges can fall below 0 or rise above 255.
// They are cut off before the conversion, which is undefined for a float outside the target's
// range; others round to nearest, 99.6 to 100.
inline std::uint8_t clamp8(float v) {
  if (v <= 0.f) return 0;
  if (v >= 255.f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

}  // namespace

// The wanted minimum size is passed to the JPEG decoder alone; the other formats come back at full
// size.
Result<Pixels, std::string> decode_image(std::string_view bytes, std::uint32_t aw, std::uint32_t ah,
                                         std::uint64_t limit) {
  auto format = image::sniff_format(bytes);
  if (!format) return Err(std::string("the bytes hold no PNG, JPEG, GIF or WebP image"));
  switch (*format) {
    case image::ImageFormat::kJpeg: return decode_jpeg(bytes, aw, ah, limit);
    case image::ImageFormat::kPng: return decode_png(bytes, limit);
    case image::ImageFormat::kGif: return decode_gif(bytes, limit);
    case image::ImageFormat::kWebp: return decode_webp(bytes, limit);
  }
  return Err(std::string("unknown image format"));
}

// check_limit is not applied here, so an image whose size is returned can still be refused by
// decode_image.
Result<Size2, std::string> image_header_size(std::string_view bytes) {
  auto format = image::sniff_format(bytes);
  if (!format) return Err(std::string("the bytes hold no PNG, JPEG, GIF or WebP image"));
  auto s = image::read_image_size(*format, bytes);
  if (!s) return Err(std::string("the image header cannot be read"));
  return Size2{s->width, s->height};
}

// `screen` may be null; otherwise it is filled as soon as the GIF opens, even if the answer is
// false. Read errors count as "not animated", so a file whose second frame is cut off is treated
// as a still image. Reading stops after the second frame.
bool gif_is_animated(std::string_view bytes, Size2* screen) {
  GifSource src{bytes};
  int err = 0;
  GifHandle h;
  h.gif = DGifOpen(&src, gif_read, &err);
  if (!h.gif) return false;
  if (screen) *screen = Size2{static_cast<std::uint32_t>(h.gif->SWidth), static_cast<std::uint32_t>(h.gif->SHeight)};
  int frames = 0;
  GifRecordType type;
  while (frames < 2) {
    if (DGifGetRecordType(h.gif, &type) != GIF_OK) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(h.gif) != GIF_OK) return false;
      const int w = h.gif->Image.Width, hh = h.gif->Image.Height;
      // Bounds the work spent on one frame to 268435456 pixels. The memory stays at a single line,
      // which is overwritten row by row since just the success of decoding matters.
      if (w <= 0 || hh <= 0 || static_cast<std::int64_t>(w) * hh > 1 << 28) return false;
      std::vector<GifPixelType> line(static_cast<std::size_t>(w));
      for (int y = 0; y < hh; ++y)
        if (DGifGetLine(h.gif, line.data(), w) != GIF_OK) return false;
      ++frames;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(h.gif, &code, &ext) != GIF_OK) return false;
      while (ext) {
        if (DGifGetExtensionNext(h.gif, &ext) != GIF_OK) return false;
      }
    }
  }
  return true;
}

// Handles 3 or 4 channels. Going from 4000x3000 to 400x300 in RGB, the first pass leaves 3000 rows
// of 400 pixels, that is 3600000 floats. They are neither rounded nor clamped between the passes,
// so the error of rounding arises once, at the end.
Pixels resize_lanczos3(const Pixels& in, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t ch = in.channels;
  const Weights wx = make_weights(in.width, width);
  const Weights wy = make_weights(in.height, height);
  // Horizontal pass into floats (in.height rows of `width`), then the vertical pass.
  std::vector<float> mid(static_cast<std::size_t>(in.height) * width * ch);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* src = in.data.data() + static_cast<std::size_t>(y) * in.width * ch;
    float* dst = mid.data() + static_cast<std::size_t>(y) * width * ch;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* w = &wx.w[static_cast<std::size_t>(x) * wx.taps];
      const std::uint8_t* s = src + static_cast<std::size_t>(wx.first[x]) * ch;
      float acc[4] = {0, 0, 0, 0};
      const int n = wx.count[x];
      if (ch == 3) {
        for (int k = 0; k < n; ++k) {
          acc[0] += w[k] * s[0];
          acc[1] += w[k] * s[1];
          acc[2] += w[k] * s[2];
          s += 3;
        }
      } else {
        for (int k = 0; k < n; ++k) {
          acc[0] += w[k] * s[0];
          acc[1] += w[k] * s[1];
          acc[2] += w[k] * s[2];
          acc[3] += w[k] * s[3];
          s += 4;
        }
      }
      for (std::uint32_t c = 0; c < ch; ++c) dst[x * ch + c] = acc[c];
    }
  }
  Pixels out;
  out.width = width;
  out.height = height;
  out.channels = ch;
  out.data.resize(static_cast<std::size_t>(width) * height * ch);
  const std::size_t row = static_cast<std::size_t>(width) * ch;
  std::vector<float> acc(row);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.f);
    const float* w = &wy.w[static_cast<std::size_t>(y) * wy.taps];
    // Adds whole weighted rows at a time instead of walking down each column, which reads memory
    // in order.
    for (int k = 0; k < wy.count[y]; ++k) {
      const float* src = mid.data() + static_cast<std::size_t>(wy.first[y] + k) * row;
      const float wk = w[k];
      for (std::size_t i = 0; i < row; ++i) acc[i] += wk * src[i];
    }
    std::uint8_t* dst = out.data.data() + static_cast<std::size_t>(y) * row;
    for (std::size_t i = 0; i < row; ++i) dst[i] = clamp8(acc[i]);
  }
  return out;
}

// Pixels without an alpha channel count as opaque. With four channels, alpha is every fourth byte
// from index 3.
bool all_opaque(const Pixels& p) {
  if (p.channels != 4) return true;
  for (std::size_t i = 3; i < p.data.size(); i += 4)
    if (p.data[i] != 255) return false;
  return true;
}

// Alpha is dropped, not blended with a background: a pixel that decode_gif left at 0, 0, 0, 0
// turns black.
Pixels to_rgb(const Pixels& p) {
  if (p.channels == 3) return p;
  Pixels out;
  out.width = p.width;
  out.height = p.height;
  out.channels = 3;
  out.data.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (std::size_t i = 0, j = 0; i < p.data.size(); i += 4, j += 3) {
    out.data[j] = p.data[i];
    out.data[j + 1] = p.data[i + 1];
    out.data[j + 2] = p.data[i + 2];
  }
  return out;
}

// Expects three channels, as the row stride is fixed at width * 3.
Result<std::string, std::string> encode_jpeg(const Pixels& rgb, int quality) {
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.text[0] = 0;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    if (mem) std::free(mem);
    return Err(std::string(err.text));
  }
  jpeg_create_compress(&c);
  // With a null pointer the library allocates the buffer and enlarges it as needed; the caller has
  // to release it with free.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = rgb.width;
  c.image_height = rgb.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before; they also set the
  // quantization tables, so the quality has to follow.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data.data() + static_cast<std::size_t>(c.next_scanline) * rgb.width * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer address and size are final once compression has finished, and the bytes are copied
  // out before the buffer is freed.
  std::string out(reinterpret_cast<const char*>(mem), size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

Result<std::string, std::string> encode_png(const Pixels& p) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = p.width;
  img.height = p.height;
  img.format = p.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no target buffer this call just determines the size needed. The second call takes `size`
  // as the room available and sets it to the bytes written, to which the string is then cut.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, p.data.data(), 0, nullptr))
    return Err(std::string(img.message));
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, p.data.data(), 0, nullptr))
    return Err(std::string(img.message));
  out.resize(size);
  return out;
}

}  // namespace qv::media
