// Files whose tags are Vorbis comments: FLAC (its picture blocks with them) and the Ogg kinds.
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "tag_read_parts.hpp"

namespace cv::core::library::detail {

namespace {

// An Ogg file's comment counts as a tag when it holds an item or a picture.
void add_ogg_comment(OpenedTags& o, std::unique_ptr<TagLib::Ogg::File> f,
                     TagLib::Ogg::XiphComment* tag) {
  if (f->isValid() && tag && (!tag->isEmpty() || !tag->pictureList().isEmpty())) {
    std::vector<Picture> pics;
    add_flac_pictures(pics, tag->pictureList());
    add_tag(o, TagKind::Vorbis, tag, std::move(pics));
  }
  o.file = std::move(f);
}

template <class F>
void open_ogg(OpenedTags& o, TagLib::IOStream* s) {
  auto f = std::make_unique<F>(s, true);
  TagLib::Ogg::XiphComment* tag = f->tag();
  add_ogg_comment(o, std::move(f), tag);
}

}  // namespace

void open_flac(OpenedTags& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::FLAC::File>(s, TagLib::ID3v2::FrameFactory::instance(), true);
  if (f->isValid()) {
    // Picture blocks belong with the Vorbis comments, as both are FLAC's own metadata.
    std::vector<Picture> pics;
    add_flac_pictures(pics, f->pictureList());
    if (f->hasXiphComment()) add_flac_pictures(pics, f->xiphComment()->pictureList());
    if (f->hasXiphComment() || !pics.empty())
      add_tag(o, TagKind::Vorbis, f->xiphComment(true), std::move(pics));
    if (f->hasID3v2Tag()) add_tag(o, TagKind::Id3v2, f->ID3v2Tag(), id3v2_pictures(f->ID3v2Tag()));
    if (f->hasID3v1Tag()) add_tag(o, TagKind::Id3v1, f->ID3v1Tag());
    if (auto* p = f->audioProperties()) o.bits_per_sample = p->bitsPerSample();
  }
  o.file = std::move(f);
}

void open_ogg_vorbis(OpenedTags& o, TagLib::IOStream* s) {
  open_ogg<TagLib::Ogg::Vorbis::File>(o, s);
}

void open_opus(OpenedTags& o, TagLib::IOStream* s) {
  open_ogg<TagLib::Ogg::Opus::File>(o, s);
}

void open_speex(OpenedTags& o, TagLib::IOStream* s) {
  open_ogg<TagLib::Ogg::Speex::File>(o, s);
}

void open_ogg_flac(OpenedTags& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::Ogg::FLAC::File>(s, true);
  TagLib::Ogg::XiphComment* tag = nullptr;
  if (f->isValid() && f->hasXiphComment()) tag = f->tag();
  if (f->isValid() && f->audioProperties())
    o.bits_per_sample = f->audioProperties()->bitsPerSample();
  add_ogg_comment(o, std::move(f), tag);
}

// A plain FLAC file's tags as the TagLib path gives them; empty where TagLib's figures would
// not be whole numbers of this range, so the TagLib path says what they are.
std::optional<FileTags> plain_flac_tags(PlainFlac&& flac, FileTags out) {
  const FlacStreamInfo& info = flac.info;
  if (info.sample_rate == 0) return std::nullopt;
  read_fields(out, Items(flac.fields), {TagKind::Vorbis, nullptr, {}});
  if (FlacPicture* chosen = chosen_cover(flac.pictures)) {
    out.art = std::move(chosen->data);
    out.art_mime = mime_text(chosen->mime);
  }
  out.format = "FLAC";
  out.sample_rate = info.sample_rate;
  out.channels = info.channels;
  out.bit_depth = info.bits_per_sample;
  // What the frames hold where the file ends before the stream does.
  if (const std::uint64_t samples = flac.held.value_or(info.samples); samples > 0) {
    const auto length = flac_length(samples, info.sample_rate, flac.audio_bytes);
    if (!length) return std::nullopt;
    out.duration_ms = static_cast<std::uint64_t>(length->duration_ms);
    out.bitrate_kbps = positive(length->bitrate_kbps);
  }
  return out;
}

}  // namespace cv::core::library::detail
