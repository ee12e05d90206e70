#include "ffmpeg_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <string>

namespace cv::ffmpeg {

namespace {

// The libraries of the major versions the layer was built against.
constexpr const char* kLibraries[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

struct Loaded {
  Ffmpeg functions;
  std::string error;  // empty once every function was found
};

Loaded open_libraries() {
  Loaded loaded;
  void* last = nullptr;
  for (const char* name : kLibraries) {
    last = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!last) {
      loaded.error = fmt::format("failed to load FFmpeg: {}", ::dlerror());
      return loaded;
    }
  }
  // The last one has the others among its dependencies, where the look-up goes too.
#define CV_FFMPEG_RESOLVE(name)                                                      \
  loaded.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(last, #name)); \
  if (!loaded.functions.name) {                                                      \
    loaded.error = fmt::format("failed to load FFmpeg: {} not found", #name);        \
    return loaded;                                                                   \
  }
  CV_FFMPEG_FUNCTIONS(CV_FFMPEG_RESOLVE)
#undef CV_FFMPEG_RESOLVE
  return loaded;
}

const Loaded& loaded() {
  static const Loaded libraries = open_libraries();
  return libraries;
}

}  // namespace

Status load_ffmpeg() {
  if (!loaded().error.empty()) return fail(loaded().error);
  return {};
}

const Ffmpeg& ffmpeg() {
  if (!loaded().error.empty()) fatal(loaded().error);
  return loaded().functions;
}

}  // namespace cv::ffmpeg
