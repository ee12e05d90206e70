// Files whose tags are APE tags, an ID3v1 tag behind them: APE, Musepack and WavPack.
#include <taglib/apefile.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpcfile.h>
#include <taglib/wavpackfile.h>

#include "tag_read_parts.hpp"

namespace cv::core::library::detail {

namespace {

// Shared by the three formats; F must offer the APE and ID3v1 accessors used here.
template <class F>
void open_ape_tagged(OpenedTags& o, TagLib::IOStream* s) {
  auto f = std::make_unique<F>(s, true);
  if (f->isValid()) {
    if (f->hasAPETag()) add_tag(o, TagKind::Ape, f->APETag(), ape_pictures(f->APETag()));
    if (f->hasID3v1Tag()) add_tag(o, TagKind::Id3v1, f->ID3v1Tag());
    // Decided at compile time, so a format whose properties have no bit depth still compiles and
    // leaves the value alone.
    if constexpr (requires { f->audioProperties()->bitsPerSample(); }) {
      if (auto* p = f->audioProperties()) o.bits_per_sample = p->bitsPerSample();
    }
  }
  // The tags added above belong to this file object, so it is handed over to live on with them; an
  // invalid file is handed over too, without tags.
  o.file = std::move(f);
}

}  // namespace

void open_ape(OpenedTags& o, TagLib::IOStream* s) {
  open_ape_tagged<TagLib::APE::File>(o, s);
}

void open_mpc(OpenedTags& o, TagLib::IOStream* s) {
  open_ape_tagged<TagLib::MPC::File>(o, s);
}

void open_wavpack(OpenedTags& o, TagLib::IOStream* s) {
  open_ape_tagged<TagLib::WavPack::File>(o, s);
}

}  // namespace cv::core::library::detail
