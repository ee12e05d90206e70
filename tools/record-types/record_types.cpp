// record-types <output .ts>            writes the page's record, event and command types
// record-types --check <committed .ts> fails when the committed file is not what it writes
// The page's TypeScript types for the records and events the native side sends, made from
// the same field lists as the native structs and writers, and its command map, made from the
// command table, so the two sides cannot drift apart.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "native_lists.hpp"

namespace {

using namespace cv::core::config;
using namespace cv::core::db;
using namespace cv::core::records;
using cv::core::library::ScanPhase;
using cv::core::library::ScanProgress;
using cv::core::library::ScanSummary;
using cv::player::PlayerState;
using cv::player::PlayState;
using cv::player::QueueItem;
using cv::player::RepeatMode;
using cv::slsk::PrivateMessage;
using cv::slsk::RoomInfo;

// Stand-ins for the records whose structs live in the client library and the application:
// only their names are needed here.
struct PartyUpdate {};
struct MbTrackChange {};
struct DownloadRequest {};
struct WishlistUpdateInput {};
using corvane::DuplicateGroup;
using corvane::FolderNode;
using corvane::Inbox;
using corvane::InboxAlbum;
using corvane::MbMatch;
using corvane::PrivacyReport;
using corvane::organize::OrganizeApplyResult;
using corvane::organize::OrganizeChange;
using corvane::party::PartyState;
using corvane::party::PartyTrack;
using corvane::wire::Conversation;
using corvane::wire::KeySorted;
using corvane::wire::PeerStatus;
using corvane::wire::RoomUser;
using corvane::wire::ShareItem;
using corvane::wire::UpdateRecord;
using corvane::wire::Upload;
using cv::slsk::SearchFile;
using cv::slsk::SearchResult;
using page::LastfmStatus;
using page::PlayerEvent;
using page::SlskStatus;
using page::WishlistHit;

template <class T>
inline constexpr std::string_view kName = "";
#define CV_NAME(T) \
  template <>      \
  inline constexpr std::string_view kName<T> = #T;
#define CV_SECTION_NAME(Section, LIST) CV_NAME(Section)
CV_CONFIG_SECTIONS(CV_SECTION_NAME)
CV_NAME(AppConfig)
CV_NAME(TransferRow)
CV_NAME(ChatMessage)
CV_NAME(SearchFile)
CV_NAME(SearchResult)
CV_NAME(PartyTrack)
CV_NAME(PartyState)
CV_NAME(PartyUpdate)
CV_NAME(Track)
CV_NAME(Album)
CV_NAME(Artist)
CV_NAME(LibraryStats)
CV_NAME(FacetRow)
CV_NAME(LibraryIssue)
CV_NAME(PlaylistSummary)
CV_NAME(WishlistItem)
CV_NAME(SearchHistoryEntry)
CV_NAME(ScanProgress)
CV_NAME(ScanSummary)
CV_NAME(QueueItem)
CV_NAME(PlayerState)
CV_NAME(FolderNode)
CV_NAME(DuplicateGroup)
CV_NAME(MbTrackChange)
CV_NAME(MbMatch)
CV_NAME(OrganizeChange)
CV_NAME(OrganizeApplyResult)
CV_NAME(InboxAlbum)
CV_NAME(Inbox)
CV_NAME(PeerDownloads)
CV_NAME(PeerStatus)
CV_NAME(PrivacyReport)
CV_NAME(UpdateRecord)
CV_NAME(Upload)
CV_NAME(PrivateMessage)
CV_NAME(RoomInfo)
CV_NAME(ShareItem)
CV_NAME(SlskStatus)
CV_NAME(LastfmStatus)
CV_NAME(WishlistHit)
CV_NAME(PlayerEvent)
CV_NAME(Conversation)
CV_NAME(RoomUser)
// The status as lastfm_status answers it; the event's payload above is the same record.
template <>
inline constexpr std::string_view kName<corvane::lastfm::LastfmStatus> = "LastfmStatus";
// The status the daemon's commands answer, the same record as the event's.
template <>
inline constexpr std::string_view kName<corvane::slsk::SlskStatus> = "SlskStatus";
#undef CV_SECTION_NAME
// A file's tags, as the tag editor has them.
template <>
inline constexpr std::string_view kName<cv::core::library::FileTags> = "EditableTags";

// An enum the writers send as its text: its name and every text, in the enum's order.
template <class T>
struct EnumTexts;
template <>
struct EnumTexts<ScanPhase> {
  static constexpr std::string_view name = "ScanPhase";
  static std::vector<std::string_view> texts() {
    using enum ScanPhase;
    return {phase_name(Collecting), phase_name(Scanning), phase_name(Cleanup), phase_name(Done)};
  }
};
template <>
struct EnumTexts<PlayState> {
  static constexpr std::string_view name = "PlayState";
  static std::vector<std::string_view> texts() {
    using enum PlayState;
    return {play_state_text(Stopped), play_state_text(Playing), play_state_text(Paused)};
  }
};
template <>
struct EnumTexts<RepeatMode> {
  static constexpr std::string_view name = "RepeatMode";
  static std::vector<std::string_view> texts() {
    using enum RepeatMode;
    return {repeat_mode_text(Off), repeat_mode_text(All), repeat_mode_text(One)};
  }
};
// Every value of a list of them, as `text` sends it.
template <class T, std::size_t N>
std::vector<std::string_view> texts_of(const T (&values)[N], std::string_view (*text)(T)) {
  std::vector<std::string_view> out;
  for (T v : values) out.push_back(text(v));
  return out;
}
template <>
struct EnumTexts<TransferState> {
  static constexpr std::string_view name = "TransferState";
  static std::vector<std::string_view> texts() {
    return texts_of(kTransferStates, transfer_state_text);
  }
};
template <>
struct EnumTexts<ChatKind> {
  static constexpr std::string_view name = "ChatKind";
  static std::vector<std::string_view> texts() { return texts_of(kChatKinds, chat_kind_text); }
};
template <>
struct EnumTexts<corvane::wire::UploadStatus> {
  static constexpr std::string_view name = "UploadStatus";
  static std::vector<std::string_view> texts() {
    return texts_of(corvane::wire::kUploadStatuses, corvane::wire::upload_status_text);
  }
};

// The page's type of an answer written ahead: its T's.
template <class T>
struct TextOf;
template <class T>
struct TextOf<corvane::wire::Written<T>> {
  using type = T;
};
template <class T>
struct TextOf<corvane::wire::Received<T>> {
  using type = T;
};

// The records the generated types refer to by name: each must be one of them.
std::set<std::string> g_referenced;
// The enums the generated types refer to, each as its union of texts.
std::map<std::string, std::string> g_enums;

// How the settings differ: their numbers come from TOML, which has nan and inf, and the
// JSON writer sends those as null.
enum class Floats { Finite, MayBeNull };

template <class T>
std::string ts_type(Floats floats) {
  if constexpr (kIsOmittable<T>) {
    return ts_type<typename T::value_type>(floats);
  } else if constexpr (corvane::wire::kIsKeySorted<T>) {
    return ts_type<decltype(T::value)>(floats);
  } else if constexpr (kIsOptional<T>) {
    std::string inner = ts_type<typename T::value_type>(floats);
    return inner.ends_with(" | null") ? inner : inner + " | null";
  } else if constexpr (kIsList<T>) {
    std::string inner = ts_type<typename T::value_type>(floats);
    return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
  } else if constexpr (corvane::wire::kIsTuple<T>) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      std::string out = "[";
      ((out += (I ? ", " : "") + ts_type<std::tuple_element_t<I, T>>(floats)), ...);
      return out + "]";
    }
    (std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (corvane::wire::kIsText<T>) {
    return ts_type<typename TextOf<T>::type>(floats);
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_void_v<T>) {
    return "null";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
    return "string";
  } else if constexpr (std::is_floating_point_v<T>) {
    return floats == Floats::MayBeNull ? "number | null" : "number";
  } else if constexpr (std::is_integral_v<T>) {
    return "number";
  } else if constexpr (std::is_enum_v<T>) {
    std::string texts;
    for (std::string_view text : EnumTexts<T>::texts())
      texts += (texts.empty() ? "'" : " | '") + std::string(text) + "'";
    g_enums.emplace(EnumTexts<T>::name, texts);
    return std::string(EnumTexts<T>::name);
  } else {
    static_assert(!kName<T>.empty(), "a record the page does not know");
    g_referenced.emplace(kName<T>);
    return std::string(kName<T>);
  }
}

struct Field {
  std::string key;
  std::string type;
  bool may_be_left_out = false;  // `key?:`
};

// An interface of its fields, or, with `alias` set, a type of that text.
struct Interface {
  std::string name;
  std::string doc;
  std::vector<Field> fields;
  std::string alias;
};

#define CV_TS_FIELD(member, type, key, ...) \
  fields.push_back({key, ts_type<type>(floats), kIsOmittable<type>});
// An input's member that may be null may be left out: its reader takes it as null then.
#define CV_TS_INPUT_FIELD(member, type, key, ...) \
  fields.push_back({key, ts_type<type>(floats), kIsOptional<type>});
#define CV_TS_CONFIG_FIELD(member, type, key, init, secrecy) \
  fields.push_back(                                          \
      {key, CV_CONFIG_IS_SECRET_##secrecy ? "null" : ts_type<type>(Floats::MayBeNull)});

// The interfaces in the order the page's file lists them, each kind added by its own
// function; `floats` is the number rule of the records being added.
struct Listing {
  std::vector<Interface> out;
  Floats floats = Floats::Finite;

  void add(std::string name, std::string doc, std::vector<Field> fields) {
    out.push_back({std::move(name), std::move(doc), std::move(fields), {}});
  }
  void add_alias(std::string name, std::string doc, std::string alias) {
    out.push_back({std::move(name), std::move(doc), {}, std::move(alias)});
  }
  void settings();
  void records();
  void player_and_tracks();
  void views();
  void daemon_records();
  void inputs();
};

// Each section of the settings, and the whole.
void Listing::settings() {
  // The table each section struct is, by the struct's name.
  std::vector<Field> tables;
#define CV_TS_TABLE(member, type, key, ...) tables.push_back({ts_type<type>(floats), key});
  CV_APP_CONFIG_FIELDS(CV_TS_TABLE)
#undef CV_TS_TABLE
  auto table_of = [&](std::string_view section) {
    for (const Field& t : tables)
      if (t.key == section || t.key == std::string(section) + " | null") return t.type;
    return std::string();
  };
#define CV_TS_SECTION(Section, LIST)                                                      \
  {                                                                                       \
    std::vector<Field> fields;                                                            \
    LIST(CV_TS_CONFIG_FIELD)                                                              \
    add(#Section, "The settings' [" + table_of(#Section) + "]; a secret is always null.", \
        std::move(fields));                                                               \
  }
  CV_CONFIG_SECTIONS(CV_TS_SECTION)
#undef CV_TS_SECTION
  {
    std::vector<Field> fields;
    CV_APP_CONFIG_FIELDS(CV_TS_CONFIG_FIELD)
    add("AppConfig", "The settings as get_config answers them; a secret is always null.",
        std::move(fields));
  }
}

#define CV_TS_RECORD(Name, LIST, doc)   \
  {                                     \
    std::vector<Field> fields;          \
    LIST(CV_TS_FIELD)                   \
    add(#Name, doc, std::move(fields)); \
  }

// The records of transfers, searches, chat, parties, the library and its scans.
void Listing::records() {
  CV_TS_RECORD(TransferRow, CV_TRANSFER_ROW_FIELDS, "A row of the transfer history.")
  CV_TS_RECORD(SearchFile, CV_SEARCH_FILE_FIELDS,
               "One file of a peer's answer; `bitrate` in kbps and `length` in seconds when "
               "the peer gave them.")
  CV_TS_RECORD(SearchResult, CV_SEARCH_RESULT_FIELDS, "One peer's answer to a search.")
  CV_TS_RECORD(ChatMessage, CV_CHAT_MESSAGE_FIELDS, "A stored chat line.")
  CV_TS_RECORD(PartyTrack, CV_PARTY_TRACK_FIELDS,
               "A party queue entry; `duration` in seconds, `track_id` in the library of "
               "whoever added it.")
  CV_TS_RECORD(PartyState, CV_PARTY_STATE_FIELDS,
               "A room's listening party as this app knows it; `members` are kept by the host "
               "only.")
  CV_TS_RECORD(PartyUpdate, CV_PARTY_UPDATE_FIELDS,
               "The payload of \"party://update\": the room's party, or null when it ended.")
  CV_TS_RECORD(Album, CV_ALBUM_FIELDS, "An album of the library.")
  CV_TS_RECORD(Artist, CV_ARTIST_FIELDS,
               "An artist of the library; album-artist entries have id 0.")
  CV_TS_RECORD(LibraryStats, CV_LIBRARY_STATS_FIELDS, "What the library holds, in total.")
  CV_TS_RECORD(FacetRow, CV_FACET_ROW_FIELDS, "A genre, decade or format tile of the browse view.")
  CV_TS_RECORD(LibraryIssue, CV_LIBRARY_ISSUE_FIELDS, "A track the library health check flags.")
  CV_TS_RECORD(PlaylistSummary, CV_PLAYLIST_SUMMARY_FIELDS, "A playlist, plain or smart.")
  CV_TS_RECORD(WishlistItem, CV_WISHLIST_ITEM_FIELDS, "An entry of the wishlist.")
  CV_TS_RECORD(SearchHistoryEntry, CV_SEARCH_HISTORY_FIELDS, "A row of the search history.")
  CV_TS_RECORD(ScanProgress, CV_SCAN_PROGRESS_FIELDS,
               "How far a scan is; `total` once the files are counted.")
  CV_TS_RECORD(ScanSummary, CV_SCAN_SUMMARY_FIELDS, "What a finished scan did.")
}

// The player's records and events, a track and its editable tags.
void Listing::player_and_tracks() {
  // The player's numbers are measured, and a measure may be NaN, which is sent as null.
  floats = Floats::MayBeNull;
  CV_TS_RECORD(QueueItem, CV_QUEUE_ITEM_FIELDS,
               "A queue entry; `id` is 0 for a file queued by path, the gains in dB, `duration` "
               "in seconds.")
  CV_TS_RECORD(PlayerState, CV_PLAYER_STATE_FIELDS,
               "The player as get_player_state answers it; `next_index` is the place that plays "
               "next.")
  floats = Floats::Finite;
  {
    std::string kinds;
#define CV_TS_KIND_FIELD(member, type, key, page) \
  kind += std::string("; ") + key + ": " + ts_type<type>(Floats::page);
#define CV_TS_KIND(Type, tag, LIST)                          \
  {                                                          \
    std::string kind = std::string("{ kind: '") + tag + "'"; \
    LIST(CV_TS_KIND_FIELD)                                   \
    kinds += "\n  | " + kind + " }";                         \
  }
    CV_PLAYER_EVENT_KINDS(CV_TS_KIND)
#undef CV_TS_KIND
#undef CV_TS_KIND_FIELD
    add_alias("PlayerEvent", "The payload of \"player://event\", one of its kinds.", kinds);
  }
  {
    std::vector<Field> fields;
#define CV_TS_TRACK_FIELD(name, type, ...) fields.push_back({#name, ts_type<type>(floats)});
    CV_TRACK_RECORD_FIELDS(CV_TS_TRACK_FIELD)
#undef CV_TS_TRACK_FIELD
    add("Track", "A row of the library's tracks, its columns in column order.", std::move(fields));
  }
  add_alias("AlbumArtistRow", "An album artist: an Artist entry with id 0.", "Artist");
  {
    // The picture goes where a row has the path of its cached copy.
    std::vector<Field> fields{{"path", "string"}};
#define CV_TS_FILE_TAGS_FIELD(name, type, in_new_track, in_file_tags)                     \
  CV_TRACK_IF_##in_file_tags(fields.push_back(                                            \
      {#name, ts_type<type>(floats)});) if (std::string_view(#name) == "art_path") {      \
    fields.push_back({"art", ts_type<std::optional<std::vector<std::uint8_t>>>(floats)}); \
    fields.push_back({"art_mime", ts_type<std::optional<std::string>>(floats)});          \
  }
    CV_TRACK_RECORD_FIELDS(CV_TS_FILE_TAGS_FIELD)
#undef CV_TS_FILE_TAGS_FIELD
    add("EditableTags",
        "A file's tags as `tag_editor_load` answers them: the picture's bytes, and an item "
        "the file lacks as null.",
        std::move(fields));
  }
}

// What the folder, duplicate, MusicBrainz, organiser and inbox views receive.
void Listing::views() {
  CV_TS_RECORD(FolderNode, CV_FOLDER_NODE_FIELDS, "A folder of the folder view.")
  CV_TS_RECORD(DuplicateGroup, CV_DUPLICATE_GROUP_FIELDS,
               "Tracks that share a title, artist and album; `title` and `artist` as the first "
               "of them has them.")
  CV_TS_RECORD(MbTrackChange, CV_MB_TRACK_CHANGE_FIELDS,
               "One proposed change, handed back to `mb_apply_album` unchanged.")
  CV_TS_RECORD(MbMatch, CV_MB_MATCH_FIELDS,
               "A release matched to an album; `release_year` the first four characters of its "
               "date.")
  CV_TS_RECORD(OrganizeChange, CV_ORGANIZE_CHANGE_FIELDS,
               "One planned move, handed back to `organize_apply`.")
  CV_TS_RECORD(OrganizeApplyResult, CV_ORGANIZE_APPLY_RESULT_FIELDS,
               "What `organize_apply` did: the files moved, and each entry that could not move "
               "with why.")
  CV_TS_RECORD(InboxAlbum, CV_INBOX_ALBUM_FIELDS, "An album of the downloads inbox.")
  CV_TS_RECORD(Inbox, CV_INBOX_FIELDS,
               "The downloads inbox: what sits in the download folder, grouped by album.")
  // Sent always, yet the downloads view reads the inbox without it, the moved tracks being
  // for nothing it shows: until it does, the page's type lets it be left out.
  for (Field& f : out.back().fields)
    if (f.key == "moved_tracks") f.may_be_left_out = true;
  CV_TS_RECORD(PeerDownloads, CV_PEER_DOWNLOADS_FIELDS,
               "How many transfer rows one user has, in every state.")
  CV_TS_RECORD(PeerStatus, CV_PEER_STATUS_FIELDS,
               "Whether a user was seen lately; `last_seen_ms` ago, null when never seen.")
}

// The privacy report, the daemon's records and the online services' statuses.
void Listing::daemon_records() {
  // Every member is sent, yet the settings view still reads these two member by member with
  // an empty record in place of a failed answer: until it no longer does, the page's types
  // leave every member out as it may.
#define CV_TS_PARTIAL_RECORD(Name, LIST, doc)          \
  {                                                    \
    std::vector<Field> fields;                         \
    LIST(CV_TS_FIELD)                                  \
    for (Field & f : fields) f.may_be_left_out = true; \
    add(#Name, doc, std::move(fields));                \
  }
  CV_TS_PARTIAL_RECORD(PrivacyReport, CV_PRIVACY_REPORT_FIELDS,
                       "What this app tells the network about its user.")
  CV_TS_PARTIAL_RECORD(UpdateRecord, CV_UPDATE_RECORD_FIELDS,
                       "The installed and the latest daemon version, and whether to update.")
#undef CV_TS_PARTIAL_RECORD
  CV_TS_RECORD(PrivateMessage, CV_PRIVATE_MESSAGE_FIELDS,
               "A private message as the daemon keeps it, with the daemon's own key names.")
  CV_TS_RECORD(RoomInfo, CV_ROOM_INFO_FIELDS,
               "An entry of the public room directory, as `slsk_rooms_available` answers it.")
  CV_TS_RECORD(ShareItem, CV_SHARE_ITEM_FIELDS,
               "A folder or file of a shares listing: a browsed peer's reply as the daemon sent "
               "it, or the own shares read from disk. A member holding `directories` or `files` "
               "makes it a folder. Nothing in it is guaranteed: a peer's listing is read as "
               "found.")
  CV_TS_RECORD(SlskStatus, CV_SLSK_STATUS_FIELDS, "The Soulseek daemon and its connection.")
  CV_TS_RECORD(LastfmStatus, CV_LASTFM_STATUS_FIELDS, "Whether Last.fm is set up and signed in.")
  CV_TS_RECORD(WishlistHit, CV_WISHLIST_HIT_FIELDS,
               "A file a wishlist search found; `criteria` as the entry's filters read.")
  CV_TS_RECORD(Conversation, CV_CONVERSATION_FIELDS,
               "A private conversation as the daemon lists it, with the daemon's own key names.")
  // The daemon's speeds are measured, and a measure may be NaN, which is sent as null.
  floats = Floats::MayBeNull;
  CV_TS_RECORD(Upload, CV_UPLOAD_FIELDS,
               "One upload as the daemon reports it, with the daemon's own key names.")
  floats = Floats::Finite;
  CV_TS_RECORD(RoomUser, CV_ROOM_USER_FIELDS,
               "A user of a joined room as the daemon lists it, with the daemon's own key names; "
               "`self` only when it is this app's user.")
}
#undef CV_TS_RECORD

// What the page hands to commands.
void Listing::inputs() {
#define CV_TS_INPUT(Name, LIST, doc)    \
  {                                     \
    std::vector<Field> fields;          \
    LIST(CV_TS_INPUT_FIELD)             \
    add(#Name, doc, std::move(fields)); \
  }
  CV_TS_INPUT(TagWriteFields, CV_TAG_WRITE_FIELDS,
              "What `tag_editor_save` writes; null leaves the file's item as it was.")
  CV_TS_INPUT(DownloadRequest, CV_DOWNLOAD_REQUEST_FIELDS, "A file of a peer to fetch.")
  CV_TS_INPUT(SlskFileMatch, CV_SLSK_FILE_MATCH_FIELDS, "A found file to look up in the library.")
  CV_TS_INPUT(WishlistUpdateInput, CV_WISHLIST_UPDATE_INPUT_FIELDS,
              "An entry of the wishlist as edited.")
#undef CV_TS_INPUT
  add_alias("WishlistEntry", "A new entry of the wishlist, as `wishlist_add` takes it.",
            "Commands['wishlist_add']['args']");
}

std::vector<Interface> interfaces() {
  Listing listing;
  listing.settings();
  listing.records();
  listing.player_and_tracks();
  listing.views();
  listing.daemon_records();
  listing.inputs();
  return std::move(listing.out);
}

std::vector<Field> events() {
  std::vector<Field> out;
#define CV_TS_EVENT(constant, name, payload) \
  out.push_back({name, ts_type<payload>(Floats::Finite)});
  CV_PAGE_EVENTS(CV_TS_EVENT)
#undef CV_TS_EVENT
  return out;
}

// What the commands of the table are and answer, or why the lists do not fit the table.
struct CommandEntry {
  std::string name;
  std::string args;
  std::string result;
};
std::vector<std::string> g_problems;

std::string ts_arg_type(const corvane::ArgSpec& arg) {
  using enum corvane::ArgType;
  switch (arg.type) {
    case Int:
    case U16:
    case U32:
    case Index:
    case U64:
    case Number:
    case F32:
      return "number";
    case IntList:
    case F32List:
      return "number[]";
    case Bool:
      return "boolean";
    case Text:
      return "string";
    case TextList:
      return "string[]";
    case Record:
    case RecordList:
      g_referenced.emplace(arg.record);
      return std::string(arg.record) + (arg.type == RecordList ? "[]" : "");
  }
  return "unknown";
}

std::vector<CommandEntry> command_map() {
  // The table is made from the command list, so every command has its answer in its handler.
  std::map<std::string, std::string> answers;  // command, the TypeScript result
#define CV_TS_LISTED(name, kind, handler)                                                        \
  answers[#name] = ts_type<typename corvane::HandlerShape<decltype(&corvane::handler)>::Answer>( \
      Floats::Finite);
  CV_COMMANDS(CV_TS_LISTED)
#undef CV_TS_LISTED
  std::set<std::string> off_page;
#define CV_TS_OFF_PAGE(command) off_page.emplace(#command);
  CV_COMMANDS_OFF_THE_PAGE(CV_TS_OFF_PAGE)
#undef CV_TS_OFF_PAGE
  std::vector<CommandEntry> out;
  for (const corvane::CommandSpec& entry : corvane::command_table()) {
    const std::string name(entry.name);
    if (off_page.contains(name)) continue;
    std::string args;
    for (const corvane::ArgSpec& arg : entry.args) {
      args += (args.empty() ? "" : "; ") + std::string(arg.key) + (arg.optional ? "?: " : ": ") +
              ts_arg_type(arg) + (arg.optional ? " | null" : "");
    }
    out.push_back({name, args.empty() ? "NoArgs" : "{ " + args + " }", answers.at(name)});
  }
  for (const std::string& command : off_page)
    if (!answers.contains(command)) g_problems.push_back(command + " is not a command");
  return out;
}

std::string render() {
  const auto records = interfaces();
  const auto event_map = events();
  const auto commands = command_map();
  std::ostringstream ts;
  ts << "// Written by tools/record-types from the native record lists and command table; do not\n"
        "// edit. A test fails when it is out of date: rebuild the `record-types-update` target.\n";
  std::set<std::string> written;
  for (const Interface& i : records) written.insert(i.name);
  for (const std::string& name : g_referenced)
    if (!written.contains(name)) g_problems.push_back(name + " has no type of its list");
  for (const auto& [name, texts] : g_enums)
    ts << "\nexport type " << name << " = " << texts << ";\n";
  for (const Interface& i : records) {
    ts << "\n/** " << i.doc << " */\n";
    if (!i.alias.empty()) {
      ts << "export type " << i.name << (i.alias.starts_with('\n') ? " =" : " = ") << i.alias
         << ";\n";
      continue;
    }
    ts << "export interface " << i.name << " {\n";
    for (const Field& f : i.fields)
      ts << "  " << f.key << (f.may_be_left_out ? "?: " : ": ") << f.type << ";\n";
    ts << "}\n";
  }
  ts << "\n/** Every event the native side pushes, with the payload it carries. */\n";
  ts << "export interface Events {\n";
  for (const Field& e : event_map) ts << "  '" << e.key << "': " << e.type << ";\n";
  ts << "}\n\nexport type EventName = keyof Events;\n";
  ts << "\n/** The arguments of a command that takes none. */\n";
  ts << "export type NoArgs = Record<string, never>;\n";
  ts << "\n/**\n"
        " * Every native command the page may call, in the native table's order, with its\n"
        " * arguments and its answer. Optional arguments may be null: the native side reads null\n"
        " * as left out.\n"
        " */\n";
  ts << "export interface Commands {\n";
  for (const CommandEntry& c : commands)
    ts << "  " << c.name << ": { args: " << c.args << "; result: " << c.result << " };\n";
  ts << "}\n";
  return ts.str();
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::string text = render();
  if (!g_problems.empty()) {
    for (const std::string& problem : g_problems)
      std::cerr << "record-types: the lists do not fit together: " << problem << "\n";
    return 1;
  }
  if (args.size() == 2 && args[0] == "--check") {
    auto committed = read_file(std::string(args[1]));
    if (!committed) {
      std::cerr << "record-types: cannot read " << args[1] << "\n";
      return 1;
    }
    if (*committed == text) return 0;
    std::cerr << "record-types: " << args[1]
              << " is out of date with the native record lists; rebuild the "
                 "`record-types-update` target. It should read:\n"
              << text;
    return 1;
  }
  if (args.size() != 1) {
    std::cerr << "usage: record-types <output .ts> | record-types --check <file .ts>\n";
    return 2;
  }
  if (auto current = read_file(std::string(args[0])); current && *current == text) return 0;
  std::ofstream out(std::string(args[0]), std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::cerr << "record-types: cannot write " << args[0] << "\n";
    return 1;
  }
  return 0;
}
