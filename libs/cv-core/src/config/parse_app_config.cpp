/*
 * Fills the settings record from a parsed TOML document, starting from the defaults and
 * overwriting just the keys that are present. parse_app_config runs a TableReader over the root
 * table, with one read call generated for each entry of the field lists, and the member's type
 * picks the overload that checks and converts the node. A sub-table gets a reader of its own,
 * whose calls come from read_section. The readers share one error slot: the first failure lands
 * there and turns later lookups into no-ops, so parse_app_config tests it once, at the end.
 */
#include "parse_app_config.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config_walk.hpp"

namespace cv::core::config {

namespace {

// Names a node's type for the "found" half of a mismatch message. The views point at string
// literals, so they stay valid after the node is gone.
std::string_view kind_of(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::array:
      return "array";
    case toml::node_type::table:
      return "table";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    default:
      return "nothing";
  }
}

// Reads the known keys of one table into fields that already hold their defaults.
// The first failure is kept and every later read is skipped.
class TableReader {
 public:
  // Table and error slot are held by reference, so both must outlive the reader. The prefix is the
  // table's name in messages and is empty for the root.
  TableReader(const toml::table& table, std::string prefix, std::optional<Error>& error)
      : table_(table), prefix_(std::move(prefix)), error_(error) {}

  void text(std::string_view key, std::string& out) {
    // An absent key and a key skipped after an earlier failure both come back as null here, and in
    // both cases the field keeps its value.
    if (const auto* n = find(key)) {
      if (auto v = as_text(key, *n)) out = std::move(*v);
    }
  }
  void optional_text(std::string_view key, std::optional<std::string>& out) {
    if (const auto* n = find(key)) {
      if (auto v = as_text(key, *n)) out = std::move(*v);
    }
  }
  void path(std::string_view key, std::filesystem::path& out) {
    if (const auto* n = find(key)) {
      if (auto v = as_text(key, *n)) out = std::filesystem::path(std::move(*v));
    }
  }
  void optional_path(std::string_view key, std::optional<std::filesystem::path>& out) {
    if (const auto* n = find(key)) {
      if (auto v = as_text(key, *n)) out = std::filesystem::path(std::move(*v));
    }
  }
  void text_list(std::string_view key, std::vector<std::string>& out) {
    list(key, out, [this](std::string_view k, const toml::node& n) { return as_text(k, n); });
  }
  void path_list(std::string_view key, std::vector<std::filesystem::path>& out) {
    list(key, out,
         [this](std::string_view k, const toml::node& n) -> std::optional<std::filesystem::path> {
           auto v = as_text(k, n);
           if (!v) return std::nullopt;
           return std::filesystem::path(std::move(*v));
         });
  }
  void f32_list(std::string_view key, std::vector<float>& out) {
    list(key, out, [this](std::string_view k, const toml::node& n) -> std::optional<float> {
      auto v = as_number(k, n);
      if (!v) return std::nullopt;
      return static_cast<float>(*v);
    });
  }
  void boolean(std::string_view key, bool& out) {
    const auto* n = find(key);
    if (!n) return;
    // There is no conversion: the integer 1 or the string "true" is a mismatch here.
    if (const auto* b = n->as_boolean()) {
      out = b->get();
    } else {
      mismatch(key, "a boolean", *n);
    }
  }
  void f32(std::string_view key, float& out) {
    if (const auto* n = find(key)) {
      if (auto v = as_number(key, *n)) out = static_cast<float>(*v);
    }
  }
  void f64(std::string_view key, double& out) {
    if (const auto* n = find(key)) {
      if (auto v = as_number(key, *n)) out = *v;
    }
  }
  template <class T>
  void unsigned_int(std::string_view key, T& out) {
    const auto* n = find(key);
    if (!n) return;
    const auto* i = n->as_integer();
    if (!i) {
      mismatch(key, "an integer", *n);
      return;
    }
    const std::int64_t v = i->get();
    // The sign is tested before the cast, because a negative number would turn into a huge
    // unsigned one. For a 16-bit field 65535 passes, while 70000 fails with "70000 is out of range
    // 0..65535".
    if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
      fail_with("invalid value for `" + name(key) + "`: " + std::to_string(v) +
                " is out of range 0.." + std::to_string(std::numeric_limits<T>::max()));
      return;
    }
    out = static_cast<T>(v);
  }

  // A key of any settings type, read by its type.
  void read(std::string_view key, std::string& out) { text(key, out); }
  void read(std::string_view key, std::optional<std::string>& out) { optional_text(key, out); }
  void read(std::string_view key, std::filesystem::path& out) { path(key, out); }
  void read(std::string_view key, std::optional<std::filesystem::path>& out) {
    optional_path(key, out);
  }
  void read(std::string_view key, std::vector<std::string>& out) { text_list(key, out); }
  void read(std::string_view key, std::vector<std::filesystem::path>& out) { path_list(key, out); }
  void read(std::string_view key, std::vector<float>& out) { f32_list(key, out); }
  void read(std::string_view key, bool& out) { boolean(key, out); }
  void read(std::string_view key, float& out) { f32(key, out); }
  void read(std::string_view key, double& out) { f64(key, out); }
  void read(std::string_view key, std::uint16_t& out) { unsigned_int(key, out); }
  void read(std::string_view key, std::uint32_t& out) { unsigned_int(key, out); }
  // A table: its keys over the defaults already there.
  template <class Section>
  void read(std::string_view key, Section& out) {
    // The ordinary overloads win for the types they name, so this template is left with the
    // tables. Without the key, the section keeps its defaults.
    if (const auto* t = table(key)) {
      // The child reader gets the same error slot, so a failure inside the sub-table also stops
      // the parent's remaining reads.
      TableReader r(*t, std::string(key), error_);
      read_section(r, out);
    }
  }
  // A table that may be left out; when there, every key of it is required.
  template <class Section>
  void read(std::string_view key, std::optional<Section>& out) {
    if (const auto* t = table(key)) {
      TableReader r(*t, std::string(key), error_);
      Section section;
      // The required keys are checked before any is read, so a missing key is reported ahead of a
      // wrong type elsewhere in the table. The walk goes over a fresh section just for its key
      // names, and a key whose own type is optional is required too.
      detail::for_each_field(section, [&](std::string_view k, const auto&, bool) { r.require(k); });
      read_section(r, section);
      out = std::move(section);
    }
  }

  // A sub-table, or none when absent; a non-table value there fails.
  const toml::table* table(std::string_view key) {
    const auto* n = find(key);
    if (!n) return nullptr;
    if (const auto* t = n->as_table()) return t;
    mismatch(key, "a table", *n);
    return nullptr;
  }

  void require(std::string_view key) {
    // With a failure already stored there is nothing to add, so the lookup is skipped.
    if (!error_ && !table_.get(key)) fail_with("missing key `" + name(key) + "`");
  }

 private:
  // The keys of one table, over the defaults already there.
  template <class Section>
  static void read_section(TableReader& r, Section& out);

  const toml::node* find(std::string_view key) const {
    // This is what stops reading after the first failure: the readers fetch their node here, see
    // null and leave their field alone.
    if (error_) return nullptr;
    return table_.get(key);
  }

  std::string name(std::string_view key) const {
    // Prefix "a" and key "b" give "a.b"; at the root the key stands alone, without a leading dot.
    return prefix_.empty() ? std::string(key) : prefix_ + "." + std::string(key);
  }

  void fail_with(std::string text) {
    // An earlier error is kept, so the user sees the first problem in field order.
    if (!error_) error_ = Error(std::move(text));
  }

  void mismatch(std::string_view key, std::string_view expected, const toml::node& found) {
    fail_with("invalid type for `" + name(key) + "`: expected " + std::string(expected) +
              ", found " + std::string(kind_of(found)));
  }

  std::optional<std::string> as_text(std::string_view key, const toml::node& n) {
    if (const auto* s = n.as_string()) return s->get();
    mismatch(key, "a string", n);
    return std::nullopt;
  }

  // Integers are accepted where a float is expected.
  std::optional<double> as_number(std::string_view key, const toml::node& n) {
    if (const auto* f = n.as_floating_point()) return f->get();
    if (const auto* i = n.as_integer()) return static_cast<double>(i->get());
    mismatch(key, "a float", n);
    return std::nullopt;
  }

  template <class T, class F>
  void list(std::string_view key, std::vector<T>& out, F&& entry) {
    // Entries go into a local vector first, so a bad entry leaves the output list as it was.
    const auto* n = find(key);
    if (!n) return;
    const auto* array = n->as_array();
    if (!array) {
      mismatch(key, "an array", *n);
      return;
    }
    std::vector<T> values;
    values.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      // The entry's position becomes part of its key, counted from zero: a wrong type in the
      // second entry of "b" in table "a" is reported as "a.b[1]".
      auto v = entry(std::string(key) + "[" + std::to_string(i) + "]", *array->get(i));
      if (!v) return;
      values.push_back(std::move(*v));
    }
    // The array replaces the default list and is not appended to it; an empty array therefore
    // clears the defaults.
    out = std::move(values);
  }

  const toml::table& table_;
  std::string prefix_;
  std::optional<Error>& error_;
};

// Expands to one read call and relies on the names r and out being in scope where a field list is
// expanded.
#define CV_READ_CONFIG_KEY(member, type, key, ...) r.read(key, out.member);
#define CV_SECTION_READERS(Section, LIST)                        \
  template <>                                                    \
  void TableReader::read_section(TableReader& r, Section& out) { \
    LIST(CV_READ_CONFIG_KEY)                                     \
  }
// One read_section specialisation for each listed section. They need the finished class above them
// and must come before the first use, since the general template has no body.
CV_CONFIG_SECTIONS(CV_SECTION_READERS)
#undef CV_SECTION_READERS

}  // namespace

Result<AppConfig> parse_app_config(const toml::table& document) {
  AppConfig c = app_config_default();
  // Declared before the reader, which keeps a reference to it.
  std::optional<Error> error;
  TableReader top(document, "", error);

  {
    // These aliases supply the names that CV_READ_CONFIG_KEY expects, so the root fields expand
    // just like those of a section.
    auto& r = top;
    auto& out = c;
    CV_APP_CONFIG_FIELDS(CV_READ_CONFIG_KEY)
  }

  // After a failure the record may be partly filled, so it is dropped and the error is returned
  // alone.
  if (error) return fail(std::move(*error));
  return c;
}

}  // namespace cv::core::config
