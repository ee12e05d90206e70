/*
 * Reads the JSON text of a smart playlist into rules and compiles those rules into one
 * parameterised SELECT over `tracks`. Parsing is strict: one malformed rule fails the whole text.
 * Compiling is lenient: a well-formed rule that yields no condition is skipped. Rule values reach
 * SQLite only as bound values, while column names come from the field table. The caller binds the
 * query's values in order and then the row limit as the last parameter.
 */
#include <fmt/format.h>

#include <limits>

#include "cv/base/json.hpp"
#include "cv/core/db/playlists.hpp"
#include "text_case.hpp"

namespace cv::core::db {

namespace {

enum class Kind { Text, Format, Number, Date, Loved };

struct Field {
  std::string_view name;
  Kind kind;
};

// The names double as column names and are pasted into the SQL unquoted, so each must be a real
// column of `tracks`. A rule's own field text never enters the SQL; it only selects an entry here.
constexpr Field kFields[] = {
    {"title", Kind::Text},      {"artist", Kind::Text},       {"album", Kind::Text},
    {"genre", Kind::Text},      {"path", Kind::Text},         {"format", Kind::Format},
    {"year", Kind::Number},     {"play_count", Kind::Number}, {"rating", Kind::Number},
    {"date_added", Kind::Date}, {"last_played", Kind::Date},  {"loved", Kind::Loved},
};

Result<Rule> read_rule(const json::Value& v) {
  if (!v.is_object()) return fail("a rule is not an object");
  // Three entries plus the three lookups below leave no room for an unknown key.
  if (v.size() != 3) return fail("a rule has exactly the keys field, op and value");
  Rule r;
  const std::pair<const char*, std::string*> keys[] = {
      {"field", &r.field}, {"op", &r.op}, {"value", &r.value}};
  for (auto [key, target] : keys) {
    auto it = v.find(key);
    if (it == v.end()) return fail(fmt::format("a rule lacks `{}`", key));
    // Numbers must be quoted too: "value": "5" is accepted, "value": 5 is an error.
    if (!it->is_string()) return fail(fmt::format("rule key `{}` is not a string", key));
    *target = it->get<std::string>();
  }
  return r;
}

Result<std::vector<Rule>> read_rule_list(const json::Value& v) {
  if (!v.is_array()) return fail("rules are not an array");
  std::vector<Rule> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = read_rule(item);
    if (!r) return fail(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

Result<RulesV2> read_rules_object(const json::Value& v) {
  if (!v.is_object()) return fail("rules are not an object");
  RulesV2 out;
  // An absent or null `match` leaves the member unset, which joins the rules with AND later. The
  // word itself is not checked here.
  if (auto m = v.find("match"); m != v.end() && !m->is_null()) {
    if (!m->is_string()) return fail("`match` is not a string");
    out.match = m->get<std::string>();
  }
  auto rules = v.find("rules");
  if (rules == v.end()) return fail("missing `rules`");
  auto list = read_rule_list(*rules);
  if (!list) return fail(std::move(list.error()));
  out.rules = std::move(*list);
  return out;
}

// A condition with a value holds exactly one "@P"; one without a value holds none.
// build_smart_query relies on this when it replaces the mark.
struct Condition {
  std::string sql;  // "@P" marks the one placeholder, if any
  std::optional<std::string> value;
};

std::optional<Condition> number_condition(std::string_view column, std::string_view op,
                                          std::string_view value) {
  // The parse is only a gate; the number it gives is dropped and the text is bound.
  if (!detail::parse_i64(value)) return std::nullopt;
  std::string_view cmp;
  if (op == "equals")
    cmp = " = ";
  else if (op == "gt")
    cmp = " > ";
  else if (op == "lt")
    cmp = " < ";
  else
    return std::nullopt;
  // The value is bound as written ("+5" stays "+5"); SQLite's affinity compares numbers.
  return Condition{fmt::format("{}{}@P", column, cmp), std::string(value)};
}

std::optional<Condition> rule_condition(const Rule& rule, std::int64_t now) {
  const Field* field = nullptr;
  for (const auto& f : kFields)
    if (f.name == rule.field) field = &f;
  if (field == nullptr) return std::nullopt;
  const std::string_view value = detail::trim_unicode(rule.value);
  // Without this, an empty "contains" would become LIKE '%%' and match every non-null text.
  if (value.empty()) return std::nullopt;
  const std::string_view column = field->name;

  switch (field->kind) {
    case Kind::Text:
      if (rule.op == "equals") return Condition{fmt::format("{} = @P", column), std::string(value)};
      if (rule.op == "contains")
        return Condition{fmt::format("{} LIKE '%' || @P || '%' ESCAPE '\\'", column),
                         detail::escape_like(value)};
      return std::nullopt;
    // The operator is ignored for this kind: even "contains" compares for equality.
    case Kind::Format:
      return Condition{"format = @P", detail::to_upper_full(value)};
    case Kind::Number:
      return number_condition(column, rule.op, value);
    case Kind::Date: {
      // The outer optional tells whether the value is a span of days at all. If it is, the
      // operator is ignored; if not, the value is compared as a plain number.
      if (auto cutoff = detail::days_back_cutoff(value, now)) {
        // A span beyond the 64-bit range cannot name a time: the rule is dropped.
        if (!*cutoff) return std::nullopt;
        return Condition{fmt::format("{0} IS NOT NULL AND {0} >= @P", column),
                         std::to_string(**cutoff)};
      }
      return number_condition(column, rule.op, value);
    }
    case Kind::Loved: {
      const std::string v = detail::to_lower_full(value);
      if (v == "1" || v == "yes" || v == "true") return Condition{"loved = 1", std::nullopt};
      if (v == "0" || v == "no" || v == "false") return Condition{"loved = 0", std::nullopt};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// Accepts an object with `rules` or a bare array of rules. When neither reads, the object reader's
// error is the one reported, even for an array.
Result<RulesV2> parse_smart_rules(std::string_view text) {
  auto parsed = json::parse_strict(text);
  auto read = [&]() -> Result<RulesV2> {
    if (!parsed) return fail(std::move(parsed.error()));
    auto as_object = read_rules_object(*parsed);
    if (as_object) return as_object;
    auto as_list = read_rule_list(*parsed);
    if (as_list) return RulesV2{std::nullopt, std::move(*as_list)};
    return fail(std::move(as_object.error()));
  };
  return with_context(read(), "parsing smart playlist rules");
}

// For artist equals "Abba", loved "yes" and year gt "1999", joined by AND, the conditions become
// `artist = ?1 AND loved = 1 AND year > ?2`, the values are "Abba" and "1999", and the limit is
// ?3. With no usable rule the answer is none, so an empty rule set does not select the whole
// library.
std::optional<SmartQuery> build_smart_query(const RulesV2& rules, std::int64_t now) {
  SmartQuery q;
  std::vector<std::string> conditions;
  for (const Rule& rule : rules.rules) {
    auto c = rule_condition(rule, now);
    if (!c) continue;
    if (c->value) {
      // Pushed before the mark is replaced, so that size() is already this value's number, counted
      // from 1.
      q.values.push_back(std::move(*c->value));
      const auto at = c->sql.find("@P");
      c->sql.replace(at, 2, fmt::format("?{}", q.values.size()));
    }
    conditions.push_back(std::move(c->sql));
  }
  if (conditions.empty()) return std::nullopt;
  // No parentheses are needed around a date condition, which contains its own AND: in SQL, AND
  // binds tighter than OR.
  const std::string_view joiner = rules.match && *rules.match == "any" ? " OR " : " AND ";
  q.sql = "SELECT * FROM tracks WHERE ";
  for (size_t i = 0; i < conditions.size(); ++i) {
    if (i) q.sql += joiner;
    q.sql += conditions[i];
  }
  q.sql += fmt::format(" ORDER BY title COLLATE NOCASE, artist LIMIT ?{}", q.values.size() + 1);
  return q;
}

}  // namespace cv::core::db
