#include "soulseek/wishlist_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "commands/replies.hpp"
#include "cv/base/json.hpp"
#include "cv/core/db/soulseek.hpp"
#include "state/command_state.hpp"
#include "wire/command_inputs.hpp"
#include "wire/soulseek_json.hpp"

namespace corvane {

namespace db = cv::core::db;

namespace {

#define CV_UPDATE_KEY(member, type, key) key,
constexpr std::array kUpdateKeys = {CV_WISHLIST_UPDATE_INPUT_FIELDS(CV_UPDATE_KEY)};
#undef CV_UPDATE_KEY
#define CV_CHECK_UPDATE_FIELD(member, type, key)                                             \
  static_assert(std::is_same_v<decltype(std::declval<WishlistUpdateInput&>().member), type>, \
                #member);
CV_WISHLIST_UPDATE_INPUT_FIELDS(CV_CHECK_UPDATE_FIELD)
#undef CV_CHECK_UPDATE_FIELD

// Reads one member with a converter; the message names the member that does not read.
template <class T, class Convert>
cv::Status read_member(const nlohmann::json* v, const char* key, Convert convert, T& out) {
  if (!v) return cv::fail(fmt::format("missing field `{}`", key));
  auto r = convert(*v);
  if (!r) return cv::fail(fmt::format("`{}`: {}", key, r.error().outermost()));
  out = std::move(*r);
  return {};
}

// A missing or null optional member gives none.
template <class T, class Convert>
cv::Status read_optional(const nlohmann::json* v, const char* key, Convert convert,
                         std::optional<T>& out) {
  out.reset();
  if (!v || v->is_null()) return {};
  T value{};
  if (auto read = read_member(v, key, convert, value); !read) return read;
  out = std::move(value);
  return {};
}

// Sizes are kept as signed 64-bit integers: a larger one would be stored as a negative size.
// Answers the key and the text of the first size out of that range.
std::optional<std::pair<const char*, std::string>> oversized(const db::WishlistFields& f) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::pair<const char*, std::optional<std::uint64_t>> sizes[] = {{"minSize", f.min_size},
                                                                        {"maxSize", f.max_size}};
  for (const auto& [key, size] : sizes)
    if (size && *size > kLargest)
      return std::pair{key, fmt::format("{} is larger than {}", *size, kLargest)};
  return std::nullopt;
}

}  // namespace

cv::Result<std::any> read_wishlist_update_input(const nlohmann::json& value) {
  if (!value.is_object() && !value.is_array())
    return cv::fail(fmt::format("invalid type: {}, expected struct WishlistUpdateInput",
                                cv::json::describe(value)));
  if (value.is_array() && value.size() != kUpdateKeys.size())
    return cv::fail(fmt::format(
        "invalid length {}, expected struct WishlistUpdateInput with 8 elements", value.size()));
  auto at = [&](std::size_t i) -> const nlohmann::json* {
    if (value.is_array()) return &value[i];
    auto it = value.find(kUpdateKeys[i]);
    return it == value.end() ? nullptr : &*it;
  };
  WishlistUpdateInput in;
  db::WishlistFields& f = in.fields;
  cv::Status steps[] = {
      read_member(at(0), kUpdateKeys[0], cv::json::as_i64, in.id),
      read_member(at(1), kUpdateKeys[1], cv::json::as_string, f.title),
      read_optional(at(2), kUpdateKeys[2], cv::json::as_string, f.artist),
      read_optional(at(3), kUpdateKeys[3], cv::json::as_u32, f.min_bitrate),
      read_member(at(4), kUpdateKeys[4], cv::json::as_bool, f.lossless_only),
      read_optional(at(5), kUpdateKeys[5], cv::json::as_u64, f.min_size),
      read_optional(at(6), kUpdateKeys[6], cv::json::as_u64, f.max_size),
      read_member(at(7), kUpdateKeys[7], cv::json::as_bool, f.enabled),
  };
  for (cv::Status& step : steps)
    if (!step) return cv::fail(std::move(step.error()));
  if (auto big = oversized(f)) return cv::fail(fmt::format("`{}`: {}", big->first, big->second));
  return std::any(std::move(in));
}

void wishlist_add(Invocation& inv, AppState& state, Args& args) {
  db::WishlistFields f;
  f.title = std::move(args.text("title"));
  f.artist = args.opt_text("artist");
  f.min_bitrate = args.opt_u32("minBitrate");
  f.lossless_only = args.flag("losslessOnly");
  f.min_size = args.opt_u64("minSize");
  f.max_size = args.opt_u64("maxSize");
  if (auto big = oversized(f))
    return inv.reply.reject_text(
        fmt::format("invalid args `{}` for command `wishlist_add`: {}", big->first, big->second));
  respond_integer_result(
      inv.reply, with_library(state, [&](auto& conn) { return db::add_wishlist(conn, f); }));
}

void wishlist_update(Invocation& inv, AppState& state, Args& args) {
  const auto& entry = args.record<WishlistUpdateInput>("entry");
  respond_null(inv.reply, with_library(state, [&](auto& conn) {
                 return db::update_wishlist(conn, entry.id, entry.fields);
               }));
}

void wishlist_list(Invocation& inv, AppState& state, Args&) {
  respond_list(inv.reply, with_library(state, db::list_wishlist),
               [](cv::json::Writer& w, const db::WishlistItem& item) {
                 wire::write_wishlist_item_json(w, item);
               });
}

void wishlist_toggle(Invocation& inv, AppState& state, Args& args) {
  respond_null(inv.reply, with_library(state, [&](auto& conn) {
                 return db::set_wishlist_enabled(conn, args.i64("id"), args.flag("enabled"));
               }));
}

void wishlist_remove(Invocation& inv, AppState& state, Args& args) {
  respond_null(inv.reply, with_library(state, [&](auto& conn) {
                 return db::remove_wishlist(conn, args.i64("id"));
               }));
}

}  // namespace corvane
