/*
 * Turns an artwork file into a data URL, preferring a small copy kept in a thumbs folder beside
 * it. make_thumbnail is the way in: when no copy exists it has write_thumbnail decode the source,
 * shrink it by area averaging and encode it again in the same format, then it reads the file it
 * settled on and wraps the bytes in base64. An Image passes between the steps with 8-bit pixels
 * and a colour type, which the encoder must get from the matching decoder. The original is served
 * when no copy is there after the attempt.
 */
#include "cv/core/library/thumbnail.hpp"

#include "cv/base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

namespace cv::core::library {

namespace fs = std::filesystem;

namespace {

// Counts decoded bytes, not the file's size: at three channels it allows 178956970 pixels.
constexpr std::uint64_t kDecodeLimitBytes = 536870912;  // 512 MiB
constexpr int kJpegQuality = 75;

enum class ImageFormat { None, Jpeg, Png };

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;
  // Only what the encoders need to write the colour type back as it was read.
  J_COLOR_SPACE jpeg_space = JCS_UNKNOWN;
  png_uint_32 png_format = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, channels interleaved
};

using cv::files::os_error_text;

// Goes by the name alone: "Cover.JPG" becomes "jpg" and picks Jpeg. Only ASCII letters are
// lowered, so the locale plays no part.
ImageFormat format_of(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return ImageFormat::Jpeg;
  if (ext == "png" || ext == "apng") return ImageFormat::Png;
  return ImageFormat::None;
}

Result<std::string> read_whole(const fs::path& p) {
  return cv::files::read_file_bytes(p);
}

// Rejecting empty sides also keeps thumbnail_size from dividing by zero. PNG sides stay below 2^31
// and JPEG sides below 2^16, so with up to four channels the product fits in 64 bits.
bool within_limit(std::uint64_t w, std::uint64_t h, std::uint64_t channels) {
  return w > 0 && h > 0 && w * h * channels <= kDecodeLimitBytes;
}

// libjpeg reports fatal errors through a callback; it jumps back instead of exiting.
struct JpegError {
  // Must stay the first member: libjpeg only holds a pointer to mgr, and jpeg_error_exit casts it
  // back to the whole JpegError to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_error_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Drops libjpeg's warnings, so damage it can recover from still yields an image instead of an
// error.
void jpeg_silent(j_common_ptr, int) {}

Result<Image> decode_jpeg(const std::string& bytes) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  err.mgr.emit_message = jpeg_silent;
  Image img;
  // Set before jpeg_create_decompress, which can already raise an error. Destroying a zeroed cinfo
  // does nothing, so this path also serves a failure that early.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return fail("decoding JPEG");
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg turns YCCK into CMYK but neither into RGB, so four-channel files stay CMYK. The output
  // has 1, 4 or 3 channels respectively.
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE)
    cinfo.out_color_space = JCS_GRAYSCALE;
  else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
    cinfo.out_color_space = JCS_CMYK;
  else
    cinfo.out_color_space = JCS_RGB;
  // Fills in the output size without starting to decode, so the limit is checked before the pixel
  // buffer is allocated.
  jpeg_calc_output_dimensions(&cinfo);
  if (!within_limit(cinfo.output_width, cinfo.output_height, cinfo.output_components)) {
    jpeg_destroy_decompress(&cinfo);
    return fail("image too large");
  }
  jpeg_start_decompress(&cinfo);
  img.width = cinfo.output_width;
  img.height = cinfo.output_height;
  img.channels = static_cast<std::uint32_t>(cinfo.output_components);
  img.jpeg_space = cinfo.out_color_space;
  img.pixels.resize(std::size_t{img.width} * img.height * img.channels);
  // jpeg_read_scanlines advances output_scanline itself. All rows must be read before
  // jpeg_finish_decompress, which otherwise raises an error.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        img.pixels.data() + std::size_t{cinfo.output_scanline} * img.width * img.channels;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return img;
}

Status encode_jpeg(const Image& img, const fs::path& out) {
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) return fail(os_error_text(errno));
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  err.mgr.emit_message = jpeg_silent;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return fail("encoding JPEG");
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = img.width;
  cinfo.image_height = img.height;
  cinfo.input_components = static_cast<int>(img.channels);
  cinfo.in_color_space = img.jpeg_space;
  // Derives the file's colour space from in_color_space, so that must be set first. It also resets
  // the quality, so jpeg_set_quality has to come after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = const_cast<JSAMPLE*>(img.pixels.data() +
                                     std::size_t{cinfo.next_scanline} * img.width * img.channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Closing flushes what is still buffered, so a write error can first appear here.
  if (std::fclose(file) != 0) return fail(os_error_text(errno));
  return {};
}

Result<Image> decode_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail("decoding PNG");
  // Palette images are read expanded; 16-bit channels are kept as 8-bit samples.
  image.format &= ~static_cast<png_uint_32>(PNG_FORMAT_FLAG_COLORMAP | PNG_FORMAT_FLAG_LINEAR);
  Image img;
  img.width = image.width;
  img.height = image.height;
  // With the two flags cleared a sample is one byte, and this gives 1 to 4 channels: grey or RGB,
  // each with or without alpha.
  img.channels = PNG_IMAGE_PIXEL_CHANNELS(image.format);
  img.png_format = image.format;
  if (!within_limit(img.width, img.height, img.channels)) {
    // The begin call allocated reading state that the finish call would have released; leaving
    // early means releasing it here.
    png_image_free(&image);
    return fail("image too large");
  }
  img.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, img.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return fail("decoding PNG");
  }
  return img;
}

Status encode_png(const Image& img, const fs::path& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  // Fixes the number and order of channels that libpng expects in pixels, so it has to be the
  // format the decoder used.
  image.format = img.png_format;
  // libpng picks row filters adaptively for images that are not palette-based.
  if (!png_image_write_to_file(&image, out.c_str(), 0, img.pixels.data(), 0, nullptr))
    return fail("encoding PNG");
  return {};
}

// Source pixels covering one target pixel, each with the fraction of its width covered.
struct Span {
  // weights[k] belongs to source pixel first + k.
  std::uint32_t first = 0;
  std::vector<double> weights;
};

// Divides src pixels into dst equal stretches. For 5 to 2 the scale is 2.5: the first target
// covers 0 to 2.5, so pixels 0, 1 and 2 get 1, 1 and 0.5, normalised to 0.4, 0.4 and 0.2. Pixel 2
// is shared, and the second target starts with its other half.
std::vector<Span> area_spans(std::uint32_t src, std::uint32_t dst) {
  std::vector<Span> spans(dst);
  const double scale = static_cast<double>(src) / dst;
  for (std::uint32_t i = 0; i < dst; ++i) {
    double start = i * scale, end = (i + 1) * scale;
    auto first = static_cast<std::uint32_t>(std::floor(start));
    // Rounding can push end just past src; without the cap the last span would take in a pixel
    // beyond the row.
    auto last = std::min(src, static_cast<std::uint32_t>(std::ceil(end)));
    spans[i].first = first;
    double total = 0;
    for (std::uint32_t j = first; j < last; ++j) {
      double w = std::min(end, j + 1.0) - std::max(start, double(j));
      spans[i].weights.push_back(w);
      total += w;
    }
    // Weights that sum to 1 keep an evenly coloured area at its own value.
    for (double& w : spans[i].weights) w /= total;
  }
  return spans;
}

// Area averaging splits into a pass along each axis, which costs far less than summing a full
// rectangle per target pixel. Floats between the passes avoid rounding to bytes twice.
Image resample_area(const Image& src, std::uint32_t nw, std::uint32_t nh) {
  const std::uint32_t ch = src.channels;
  auto xs = area_spans(src.width, nw);
  auto ys = area_spans(src.height, nh);
  // Horizontal pass into floats, then vertical pass into bytes.
  std::vector<float> rows(std::size_t{nw} * src.height * ch);
  for (std::uint32_t y = 0; y < src.height; ++y) {
    const std::uint8_t* in = src.pixels.data() + std::size_t{y} * src.width * ch;
    float* out = rows.data() + std::size_t{y} * nw * ch;
    for (std::uint32_t x = 0; x < nw; ++x)
      for (std::uint32_t c = 0; c < ch; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < xs[x].weights.size(); ++k)
          sum += xs[x].weights[k] * in[(xs[x].first + k) * ch + c];
        out[std::size_t{x} * ch + c] = static_cast<float>(sum);
      }
  }
  // Copying src carries the channel count and colour type over to the encoder; the pixels are
  // replaced below.
  Image dst = src;
  dst.width = nw;
  dst.height = nh;
  dst.pixels.assign(std::size_t{nw} * nh * ch, 0);
  for (std::uint32_t y = 0; y < nh; ++y)
    for (std::uint32_t i = 0; i < nw * ch; ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < ys[y].weights.size(); ++k)
        sum += ys[y].weights[k] * rows[(ys[y].first + k) * std::size_t{nw} * ch + i];
      // The clamp comes before the cast because a value outside 0 to 255 would wrap around in a
      // byte.
      dst.pixels[std::size_t{y} * nw * ch + i] =
          static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  return dst;
}

// A link whose target is gone counts as missing, and so does a path that stat cannot reach for
// another reason.
bool exists_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

// Both sides must be nonzero. The longer one becomes kThumbnailSide and the other keeps the
// proportion, so 3000 by 1500 ends up twice as wide as high. Smaller images are enlarged, as the
// ratio may exceed 1, and a very thin strip keeps at least one pixel.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  double ratio = std::min(double(kThumbnailSide) / width, double(kThumbnailSide) / height);
  auto side = [ratio](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(v * ratio)));
  };
  return {side(width), side(height)};
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t stop bytes from 0x80 up being sign-extended over their neighbours.
    // "Man" gives 0x4D616E, whose 6-bit groups 19, 22, 5 and 46 spell "TWFu".
    std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                      std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One or two bytes left over are padded to four characters: "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string image_data_url(const fs::path& served, std::string_view bytes) {
  std::string ext = served.extension().string();
  // Case-sensitive on purpose: "JPG" is labelled PNG.
  std::string_view mime = (ext == ".jpg" || ext == ".jpeg") ? "image/jpeg" : "image/png";
  std::string out = "data:";
  out += mime;
  out += ";base64,";
  out += base64_encode(bytes);
  return out;
}

// Compares leading bytes only, so passing says nothing about whether the rest decodes. Input
// shorter than a signature does not match it.
bool looks_like_jpeg_or_png(std::string_view bytes) {
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  static constexpr std::string_view kJpeg("\xff\xd8\xff", 3);
  return bytes.starts_with(kPng) || bytes.starts_with(kJpeg);
}

Status write_thumbnail(const fs::path& source, const fs::path& thumb) {
  ImageFormat in = format_of(source);
  if (in == ImageFormat::None) return fail("no decoder for this extension");
  auto bytes = read_whole(source);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto img = in == ImageFormat::Jpeg ? decode_jpeg(*bytes) : decode_png(*bytes);
  if (!img) return std::unexpected(std::move(img.error()));
  auto [nw, nh] = thumbnail_size(img->width, img->height);
  Image small = resample_area(*img, nw, nh);
  // make_thumbnail keeps the file name, so there the formats agree; another caller may pass a
  // different extension.
  ImageFormat out = format_of(thumb);
  // The encoders take the colour type of the decoder that read the image.
  if (out != in) return fail("thumbnail format differs from the artwork's");
  return out == ImageFormat::Jpeg ? encode_jpeg(small, thumb) : encode_png(small, thumb);
}

// Gives an empty optional when the path does not exist or the bytes served are neither JPEG nor
// PNG, and an error only when the chosen file cannot be read.
Result<std::optional<std::string>> make_thumbnail(const fs::path& path) {
  if (!exists_following_links(path)) return std::optional<std::string>();
  fs::path served = path;
  // A bare file name has no parent path; it gets no thumbnail and is served as it is.
  if (fs::path folder = path.parent_path(); !folder.empty()) {
    fs::path thumb_dir = folder / "thumbs";
    fs::path thumb = thumb_dir / path.filename();
    if (!exists_following_links(thumb)) {
      ::mkdir(thumb_dir.c_str(), 0755);  // a failure shows in the write below
      (void)write_thumbnail(path, thumb);
    }
    // Looks again instead of using the write's result, which also covers a copy that was there
    // from the start.
    if (exists_following_links(thumb)) served = thumb;
  }
  auto bytes = read_whole(served);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!looks_like_jpeg_or_png(*bytes)) return std::optional<std::string>();
  return std::optional<std::string>(image_data_url(served, *bytes));
}

}  // namespace cv::core::library
