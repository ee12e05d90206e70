#include "cv/core/db/search.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <span>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "text_case.hpp"
#include "track_columns.hpp"

namespace cv::core::db {

namespace {

enum class Kind { Text, Format, Loved, Number };

struct Key {
  std::string_view name;
  std::string_view column;
  Kind kind;
};

constexpr Key kKeys[] = {
    {"title", "t.title", Kind::Text},
    {"artist", "t.artist", Kind::Text},
    {"album", "t.album", Kind::Text},
    {"genre", "t.genre", Kind::Text},
    {"path", "t.path", Kind::Text},
    {"format", "t.format", Kind::Format},
    {"loved", "t.loved", Kind::Loved},
    {"year", "t.year", Kind::Number},
    {"rating", "t.rating", Kind::Number},
    {"play_count", "t.play_count", Kind::Number},
    {"date_added", "t.date_added", Kind::Number},
    {"last_played", "t.last_played", Kind::Number},
};

struct Condition {
  std::string sql;  // each "@P" is one placeholder, in the order of `values`
  std::vector<std::string> values;
};

std::optional<std::string> number_text(std::string_view text) {
  auto v = detail::parse_i64(text);
  if (!v) return std::nullopt;
  return std::to_string(*v);
}

std::optional<Condition> number_condition(std::string_view col, std::string_view value,
                                          std::int64_t now) {
  // Days back: "7d".
  if (auto cutoff = detail::days_back_cutoff(value, now)) {
    if (!*cutoff) return std::nullopt;
    return Condition{fmt::format("{0} IS NOT NULL AND {0} >= @P", col), {std::to_string(**cutoff)}};
  }
  // Range: "a..b", either side optional.
  if (const auto dots = value.find(".."); dots != std::string_view::npos) {
    const auto lo = detail::trim_unicode(value.substr(0, dots));
    const auto hi = detail::trim_unicode(value.substr(dots + 2));
    if (lo.empty() && hi.empty()) return std::nullopt;
    std::optional<std::string> lo_n, hi_n;
    if (!lo.empty() && !(lo_n = number_text(lo))) return std::nullopt;
    if (!hi.empty() && !(hi_n = number_text(hi))) return std::nullopt;
    if (lo_n && hi_n) return Condition{fmt::format("{0} >= @P AND {0} <= @P", col), {*lo_n, *hi_n}};
    if (lo_n) return Condition{fmt::format("{} >= @P", col), {*lo_n}};
    return Condition{fmt::format("{} <= @P", col), {*hi_n}};
  }
  // Comparison: ">=4", "<2000", "=0".
  for (std::string_view op : {">=", "<=", ">", "<", "="}) {
    if (!value.starts_with(op)) continue;
    const auto rest = detail::trim_unicode(value.substr(op.size()));
    if (rest.empty()) return std::nullopt;
    auto n = number_text(rest);
    if (!n) return std::nullopt;
    return Condition{fmt::format("{} {} @P", col, op), {*n}};
  }
  auto n = number_text(value);
  if (!n) return std::nullopt;
  return Condition{fmt::format("{} = @P", col), {*n}};
}

std::optional<Condition> term_condition(const Key& key, std::string_view value, std::int64_t now) {
  switch (key.kind) {
    case Kind::Format:
      return Condition{"t.format = @P", {detail::to_upper_full(value)}};
    case Kind::Loved: {
      const std::string v = detail::to_lower_full(value);
      if (v == "1" || v == "yes" || v == "true") return Condition{"t.loved = 1", {}};
      if (v == "0" || v == "no" || v == "false") return Condition{"t.loved = 0", {}};
      return std::nullopt;
    }
    case Kind::Text:
      return Condition{fmt::format("{} LIKE '%' || @P || '%' ESCAPE '\\'", key.column),
                       {detail::escape_like(value)}};
    case Kind::Number:
      return number_condition(key.column, value, now);
  }
  return std::nullopt;
}

std::optional<Condition> classify(std::string_view token, std::int64_t now) {
  const auto colon = token.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string key = detail::to_lower_full(token.substr(0, colon));
  const auto value = detail::trim_unicode(token.substr(colon + 1));
  if (value.empty()) return std::nullopt;
  for (const Key& k : kKeys)
    if (k.name == key) return term_condition(k, value, now);
  return std::nullopt;
}

std::int64_t unix_now() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return secs < 0 ? 0 : secs;
}

}  // namespace

std::vector<std::string> tokenize_search(std::string_view query) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  size_t pos = 0;
  while (pos < query.size()) {
    const size_t start = pos;
    const char32_t c = detail::next_char(query, pos);
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && detail::is_unicode_space(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.append(query.substr(start, pos - start));
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

SearchQuery build_search_query(std::string_view query, std::uint32_t limit, std::int64_t now) {
  SearchQuery q;
  std::vector<std::string> conditions;
  std::vector<std::string> free_words;
  for (const std::string& token : tokenize_search(query)) {
    auto c = classify(token, now);
    if (!c) {
      free_words.push_back(token);
      continue;
    }
    for (auto& v : c->values) {
      q.values.push_back(std::move(v));
      const auto at = c->sql.find("@P");
      c->sql.replace(at, 2, fmt::format("?{}", q.values.size()));
    }
    conditions.push_back(std::move(c->sql));
  }

  q.sql = "SELECT t.* FROM tracks t";
  if (!free_words.empty()) {
    // Each word is an FTS5 string (tokens hold no quotes); the last one is a prefix.
    std::string match;
    for (size_t i = 0; i < free_words.size(); ++i) {
      if (i) match += ' ';
      match += '"';
      match += free_words[i];
      match += '"';
    }
    match += '*';
    q.values.push_back(std::move(match));
    q.sql += fmt::format(" JOIN tracks_fts f ON f.rowid = t.id AND tracks_fts MATCH ?{}",
                         q.values.size());
  }
  if (!conditions.empty()) {
    q.sql += " WHERE ";
    for (size_t i = 0; i < conditions.size(); ++i) {
      if (i) q.sql += " AND ";
      q.sql += conditions[i];
    }
  }
  q.values.push_back(std::to_string(limit));
  q.sql += fmt::format(" ORDER BY t.title COLLATE NOCASE, t.artist LIMIT ?{}", q.values.size());
  return q;
}

namespace {

std::optional<std::int64_t> single_number(LibraryConnection& conn, std::string_view sql,
                                          std::span<const SqlValue> params) {
  auto rows = query_list<std::int64_t>(conn, sql, params, {},
                                       [](const Statement& s) { return col::i64(s, 0); });
  if (!rows || rows->empty()) return std::nullopt;
  return (*rows)[0];
}

// Free words alone, matched by many tracks: walking the title order and keeping the matches
// reads about limit * tracks / matches rows; sorting every match reads them all. The walk
// wins once the matches exceed sqrt(limit * tracks), found by counting no further than that.
bool walk_title_order(LibraryConnection& conn, std::string_view query, std::string_view match,
                      std::uint32_t limit, std::int64_t now) {
  if (limit == 0) return false;
  for (const std::string& token : tokenize_search(query))
    if (classify(token, now)) return false;
  const auto tracks = single_number(conn, "SELECT COALESCE(MAX(id), 0) FROM tracks", {});
  if (!tracks || *tracks <= 0) return false;
  const auto enough = static_cast<std::int64_t>(
      std::ceil(std::sqrt(static_cast<double>(limit) * static_cast<double>(*tracks))));
  const SqlValue params[] = {match, SqlValue(enough)};
  const auto found = single_number(
      conn, "SELECT COUNT(*) FROM (SELECT 1 FROM tracks_fts WHERE tracks_fts MATCH ?1 LIMIT ?2)",
      params);
  return found && *found >= enough;
}

// The same rows as the join: the (title, artist) index is read in order (ties by id, as the
// sort of the joined rows keeps them) and each entry tested against the matches, found once.
constexpr std::string_view kTitleWalk =
    "SELECT t.* FROM tracks t INDEXED BY idx_perf_title_nocase_artist WHERE t.title IS NOT NULL "
    "AND t.id IN (SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH ?1) "
    "ORDER BY t.title COLLATE NOCASE, t.artist LIMIT ?2";

}  // namespace

Result<std::vector<Track>> search_advanced_query(LibraryConnection& conn, std::string_view query,
                                                 std::uint32_t limit) {
  const std::int64_t now = unix_now();
  const SearchQuery q = build_search_query(query, limit, now);
  // Without the index (it is made at open, best effort) the statement does not prepare.
  if (q.values.size() == 2 && walk_title_order(conn, query, q.values[0], limit, now)) {
    if (auto walk = prepare_statement(conn, kTitleWalk)) {
      const SqlValue params[] = {std::string_view(q.values[0]),
                                 SqlValue(static_cast<std::int64_t>(limit))};
      if (auto b = bind_parameters(*walk, params); !b)
        return fail(std::move(b.error()).with_context("running advanced search: " +
                                                      std::string(kTitleWalk)));
      return with_context(collect_tracks(*walk), "collecting advanced search results");
    }
  }
  auto stmt = prepare_statement(conn, q.sql);
  if (!stmt) return fail(std::move(stmt.error()).with_context("preparing advanced search"));
  std::vector<SqlValue> params;
  params.reserve(q.values.size());
  for (const auto& v : q.values) params.emplace_back(std::string_view(v));
  if (auto b = bind_parameters(*stmt, params); !b)
    return fail(std::move(b.error()).with_context("running advanced search: " + q.sql));
  return with_context(collect_tracks(*stmt), "collecting advanced search results");
}

}  // namespace cv::core::db
