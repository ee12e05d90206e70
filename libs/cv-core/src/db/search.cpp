/*
 * Turns a typed search into one SQL statement with numbered parameters and runs it over the
 * tracks. The text is split into tokens; a token of the form key:value that classify understands
 * becomes a condition, and one it turns down becomes a free word for the full-text table. The
 * finished statement can answer any search, but one with exactly two values is first offered to
 * walk_title_order, which answers it or hands it back. Both paths use the same `now`, so a token
 * is classified alike in each.
 */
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
  // Lower case, because classify lowers the typed key before comparing.
  std::string_view name;
  // Goes into the SQL as it stands, with the alias t that build_search_query gives the tracks
  // table.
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

// Placeholders stay unnumbered because their numbers depend on the tokens before this one;
// build_search_query fills them in.
struct Condition {
  std::string sql;  // each "@P" is one placeholder, in the order of `values`
  std::vector<std::string> values;
};

// Parses and prints the number again, so only a plain integer is ever bound. It is bound as text,
// and the comparison is numeric through the column's numeric affinity.
std::optional<std::string> number_text(std::string_view text) {
  auto v = detail::parse_i64(text);
  if (!v) return std::nullopt;
  return std::to_string(*v);
}

// Tries the forms in order: days back, range, comparison, bare number. A value that has one of the
// first three forms but does not parse gives nothing at once, and the whole token becomes a free
// word. For year, "1990..1999" gives two bounds and "..1999" only the upper one.
std::optional<Condition> number_condition(std::string_view col, std::string_view value,
                                          std::int64_t now) {
  // Days back: "7d".
  if (auto cutoff = detail::days_back_cutoff(value, now)) {
    // The outer optional says whether the value has the days form, the inner one whether that gave
    // a cutoff.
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
    // The two-character operators are tried first; with ">" ahead of ">=", the value ">=4" would
    // leave "=4" to be read as the number.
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
      // The comparison is exact, so "flac" is looked up as "FLAC" and finds only formats stored in
      // upper case.
      return Condition{"t.format = @P", {detail::to_upper_full(value)}};
    case Kind::Loved: {
      const std::string v = detail::to_lower_full(value);
      if (v == "1" || v == "yes" || v == "true") return Condition{"t.loved = 1", {}};
      if (v == "0" || v == "no" || v == "false") return Condition{"t.loved = 0", {}};
      // Any other word, as in "loved:maybe", makes the token a free word.
      return std::nullopt;
    }
    case Kind::Text:
      // The value matches anywhere in the column. The ESCAPE character is a single backslash and
      // must be the one escape_like writes.
      return Condition{fmt::format("{} LIKE '%' || @P || '%' ESCAPE '\\'", key.column),
                       {detail::escape_like(value)}};
    case Kind::Number:
      return number_condition(key.column, value, now);
  }
  return std::nullopt;
}

// Splits at the first colon only, so "path:a:b" looks for "a:b". A token with no colon, an unknown
// key ("ac:dc") or an empty value gives nothing and is searched as a free word.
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
  // A clock set before 1970 counts as 0.
  return secs < 0 ? 0 : secs;
}

}  // namespace

// Quotes switch splitting off and on and are dropped, even inside a token: artist:"pink floyd"
// year:1973 gives "artist:pink floyd" and "year:1973". An unclosed quote runs to the end of the
// text, and an empty pair makes no token.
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
      // A moved-from string has no specified content, so it is cleared before reuse.
      current.clear();
    } else {
      // Copies the character's original bytes instead of encoding it again.
      current.append(query.substr(start, pos - start));
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// Values are numbered in the order they are pushed: conditions, then the full-text match, then the
// limit. For "love year:1990..1999" with a limit of 50, ?1 is 1990, ?2 is 1999, ?3 is "love"* with
// its quotes, and ?4 is 50.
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
      // Pushed first, so the new size is this value's 1-based number. The first "@P" left belongs
      // to it, and typed text cannot add another because it is held only in `values`.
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
    // The words dark and side become "dark" "side"*, and FTS5 requires both, as strings side by
    // side are joined by AND.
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

// Free words alone, matched by many tracks: walking the title order and keeping the matches
// reads about limit * tracks / matches entries; sorting every match reads them all. The walk
// wins once the matches reach sqrt(limit * tracks). The matches are read once, as ids, from
// the full-text table; that read is the search's main cost (a prefix word's doclists are
// merged whole before its first row), so it is not made twice, once to count and once to
// test the walk's entries, and an id is tested against a bit of its own, not looked up.
// None when the search is not one for the walk, or the walk cannot be taken; the statement
// then answers it.
std::optional<Result<std::vector<Track>>> walk_title_order(LibraryConnection& conn,
                                                           std::string_view query,
                                                           std::string_view match,
                                                           std::uint32_t limit, std::int64_t now) {
  // A limit of 0 would bring the threshold below down to 0, so the statement answers it.
  if (limit == 0) return std::nullopt;
  // Two values do not prove that there are only free words: "year:1990" makes two as well, with no
  // match text among them, and "love loved:yes" has a condition the walk would ignore.
  for (const std::string& token : tokenize_search(query))
    if (classify(token, now)) return std::nullopt;
  const auto snapshot = detail::read_snapshot(conn);
  auto last = query_list<std::int64_t>(conn, "SELECT COALESCE(MAX(id), 0) FROM tracks", {}, {},
                                       [](const Statement& s) { return col::i64(s, 0); });
  if (!last || last->empty() || last->front() <= 0) return std::nullopt;
  const SqlValue params[] = {match};
  auto ids =
      query_list<std::int64_t>(conn, "SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH ?1",
                               params, {}, [](const Statement& s) { return col::i64(s, 0); });
  if (!ids) return std::nullopt;
  // The highest id stands for the number of tracks, so gaps left by deleted rows raise the
  // threshold. With a limit of 100 and a highest id of 40000, the walk needs at least 2000
  // matches.
  const double tracks = static_cast<double>(last->front());
  if (static_cast<double>(ids->size()) < std::ceil(std::sqrt(static_cast<double>(limit) * tracks)))
    return std::nullopt;
  // Indexed by id, hence one more than the highest; slot 0 stays unused.
  std::vector<bool> matched(static_cast<size_t>(last->front()) + 1);
  for (const std::int64_t id : *ids)
    if (id > 0 && id <= last->front()) matched[static_cast<size_t>(id)] = true;
  // The order of the statement's sort, ties by id as its rows come from the full-text table.
  constexpr std::string_view kWalk =
      "SELECT id FROM tracks INDEXED BY idx_perf_title_nocase_artist WHERE title IS NOT NULL "
      "ORDER BY title COLLATE NOCASE, artist, id";
  const std::string running = "running advanced search: " + std::string(kWalk);
  const ListContexts ctx{"preparing advanced search", running,
                         "collecting advanced search results"};
  auto walk = prepare_cached(conn, kWalk);
  if (!walk) return fail(std::move(walk.error()).with_context(std::string(ctx.prepare)));
  std::vector<std::int64_t> page;
  page.reserve(limit);
  // Ends at a full page or at the end of the index, whichever comes first.
  while (page.size() < limit) {
    auto more = (*walk)->step();
    if (!more) return fail(std::move(more.error()).with_context(std::string(ctx.rows)));
    if (!*more) break;
    auto id = col::i64(**walk, 0);
    if (!id) return fail(std::move(id.error()).with_context(std::string(ctx.rows)));
    if (*id > 0 && *id <= last->front() && matched[static_cast<size_t>(*id)]) page.push_back(*id);
  }
  return detail::tracks_in_order(conn, page, ctx);
}

}  // namespace

Result<std::vector<Track>> search_advanced_query(LibraryConnection& conn, std::string_view query,
                                                 std::uint32_t limit) {
  const std::int64_t now = unix_now();
  const SearchQuery q = build_search_query(query, limit, now);
  // A search of free words alone has two values, the match text first and the limit second, so
  // values[0] is the match whenever the walk goes ahead.
  if (q.values.size() == 2)
    if (auto walked = walk_title_order(conn, query, q.values[0], limit, now))
      return std::move(*walked);
  auto stmt = prepare_statement(conn, q.sql);
  if (!stmt) return fail(std::move(stmt.error()).with_context("preparing advanced search"));
  std::vector<SqlValue> params;
  params.reserve(q.values.size());
  // The limit is bound as text too; SQLite converts it to the integer that LIMIT needs.
  for (const auto& v : q.values) params.emplace_back(std::string_view(v));
  if (auto b = bind_parameters(*stmt, params); !b)
    return fail(std::move(b.error()).with_context("running advanced search: " + q.sql));
  return with_context(collect_tracks(*stmt), "collecting advanced search results");
}

}  // namespace cv::core::db
