// GIF through giflib: record by record, every line of every frame into one row buffer.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "platform/image/decode_internal.h"

namespace qv::image::detail {

namespace {

struct GifSource {
  std::string_view data;
  // Never passes data.size(), so the subtraction in on_read cannot wrap.
  size_t offset = 0;
};

// Copies what is left, up to the requested length: a request for 10 bytes with 4 left returns 4.
// The short count is how giflib learns that the data has ended.
int on_read(GifFileType* gif, GifByteType* out, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), src->data.size() - src->offset);
  std::memcpy(out, src->data.data() + src->offset, n);
  src->offset += n;
  return static_cast<int>(n);
}

std::string gif_error_text(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF decoding failed";
}

}  // namespace

qv::Result<void, DecodeError> decode_gif(std::string_view bytes, uint64_t limit) {
  GifSource src{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, on_read, &error);
  if (gif == nullptr) return qv::Err(DecodeError{gif_error_text(error)});
  std::string failure;
  // Keeps the first failure only. A non-empty text also ends the record loop, so the breaks below
  // need only leave the switch.
  auto fail = [&](std::string text) {
    if (failure.empty()) failure = std::move(text);
  };
  // The canvas a viewer composes the frames on, four bytes a pixel.
  if (auto over = over_limit(gif->SWidth, gif->SHeight, 4, limit)) fail(*over);
  std::vector<GifPixelType> row;
  bool done = false;
  while (failure.empty() && !done) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) {
      fail(gif_error_text(gif->Error));
      break;
    }
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif) != GIF_OK) {
          fail(gif_error_text(gif->Error));
          break;
        }
        const int width = gif->Image.Width, height = gif->Image.Height;
        if (width <= 0 || height <= 0) {
          fail("GIF frame without pixels");
          break;
        }
        // A frame states its own size apart from the canvas, so each one is checked before the row
        // buffer grows to its width.
        if (auto over = over_limit(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 4, limit)) {
          fail(*over);
          break;
        }
        // Pixels are indexes into a colour table, either the frame's own or the global one; with
        // neither they have no colours.
        if (gif->Image.ColorMap == nullptr && gif->SColorMap == nullptr) {
          fail("GIF frame without a colour table");
          break;
        }
        row.resize(static_cast<size_t>(width));
        // Interlaced frames deliver their lines in stored order, which does not matter here
        // because each line overwrites the last. All lines must be read for giflib to reach the
        // end of the frame's data.
        for (int y = 0; y < height; ++y) {
          if (DGifGetLine(gif, row.data(), width) != GIF_OK) {
            fail(gif_error_text(gif->Error));
            break;
          }
        }
        break;
      }
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
          fail(gif_error_text(gif->Error));
          break;
        }
        // An extension is a chain of blocks ended by a null one. It has to be read through so that
        // the next record starts at the right byte.
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
            fail(gif_error_text(gif->Error));
            break;
          }
        }
        break;
      }
      case TERMINATE_RECORD_TYPE:
        // Only the trailer ends the loop without a failure; data that stops earlier fails when the
        // next record type is read.
        done = true;
        break;
      default:
        fail("GIF record of an unknown type");
        break;
    }
  }
  if (failure.empty() && gif->ImageCount == 0) fail("GIF without any frame");
  // Failures after a successful open break instead of returning, so this close is reached for them
  // too.
  DGifCloseFile(gif, &error);
  if (!failure.empty()) return qv::Err(DecodeError{failure});
  return qv::Ok();
}

}  // namespace qv::image::detail
