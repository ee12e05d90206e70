#include <algorithm>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/library_json.hpp"

namespace corvane::wire {

namespace {

// Each value as cv::json::Writer writes it.
void put_json(std::string& out, const std::string& v) {
  cv::json::write_string(out, v);
}
void put_json(std::string& out, std::int64_t v) {
  cv::json::write_i64(out, v);
}
void put_json(std::string& out, std::unsigned_integral auto v) {
  cv::json::write_u64(out, v);
}
void put_json(std::string& out, double v) {
  cv::json::write_f64(out, v);
}
void put_json(std::string& out, bool v) {
  out += v ? "true" : "false";
}
template <class T>
void put_json(std::string& out, const std::optional<T>& v) {
  if (v)
    put_json(out, *v);
  else
    out += "null";
}

// `comma_key` is ,"name": (the first member of the object goes without the comma).
template <class T>
void put_member(std::string& out, std::string_view comma_key, const T& v) {
  out += out.size() == 1 ? comma_key.substr(1) : comma_key;
  put_json(out, v);
}

}  // namespace

// The object is made in a reused buffer, each member name a ready piece of text, and goes
// into the writer whole: a list of 100,000 tracks writes millions of members.
void write_track_json(cv::json::Writer& w, const cv::core::db::Track& t) {
  thread_local std::string object;
  // clear and push_back, not assign("{"): GCC 12 warns falsely (-Wrestrict) on the assign.
  object.clear();
  object.push_back('{');
#define CV_WRITE_TRACK_FIELD(name, type, in_new_track, in_file_tags) \
  put_member(object, ",\"" #name "\":", t.name);
  CV_TRACK_FIELDS(CV_WRITE_TRACK_FIELD)
#undef CV_WRITE_TRACK_FIELD
  object += '}';
  w.raw(object);
}

namespace {

struct SortedTrackField {
  std::string_view name;
  void (*write)(cv::json::Writer&, const cv::core::db::Track&);
};

// The order is found once, so a long list is written straight, without a parse and a second
// write.
const std::vector<SortedTrackField>& sorted_track_fields() {
  static const std::vector<SortedTrackField> fields = [] {
    std::vector<SortedTrackField> all = {
#define CV_SORTED_TRACK_FIELD(name, type, in_new_track, in_file_tags) \
  {#name, [](cv::json::Writer& w, const cv::core::db::Track& t) { w.field(#name, t.name); }},
        CV_TRACK_FIELDS(CV_SORTED_TRACK_FIELD)
#undef CV_SORTED_TRACK_FIELD
    };
    std::ranges::sort(all, {}, &SortedTrackField::name);
    return all;
  }();
  return fields;
}

}  // namespace

void write_track_json_sorted(cv::json::Writer& w, const cv::core::db::Track& t) {
  w.begin_object();
  for (const SortedTrackField& f : sorted_track_fields()) f.write(w, t);
  w.end_object();
}

}  // namespace corvane::wire
