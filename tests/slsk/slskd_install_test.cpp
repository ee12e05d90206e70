/*
 * Tests how slskd releases are downloaded, verified, unpacked and put in place, using a fake
 * release host and archives built in memory. Most tests publish an archive with its digest, run
 * the start install or the update install on a temporary bin folder, and compare a snapshot of
 * that folder with the expected one. The start install takes the pinned version and leaves a newer
 * one alone; the update install takes the version it is given and keeps the archive. After a
 * failure the snapshot must equal the one from before. Digest table and limits are overridden
 * through global setters, which have to be reset after use.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cv/slsk/sidecar/install.hpp"
#include "fakes/release_host.hpp"
#include "fixtures/zip_fixtures.hpp"
#include "sidecar/install_detail.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace cv::slsk {
namespace {

namespace fs = std::filesystem;
using cv::test::ZipEntry;

const std::string kDaemon = "#!/bin/sh\necho fake daemon\n";
// Many expectations below spell out 0.26.0 in paths and records, so they have to change together
// with the pinned version.
const std::string kPinned(kPinnedSlskdVersion);

// The last two fields mark the special kinds of entry: a link target, and a flag for folders. A
// plain file has neither.
ZipEntry daemon_entry(std::string name = "slskd", unsigned mode = 0755) {
  return ZipEntry{std::move(name), kDaemon, mode, std::nullopt, false};
}
ZipEntry dir_entry(std::string name) {
  return ZipEntry{std::move(name), "", 0755, std::nullopt, true};
}
ZipEntry file_entry(std::string name, std::string content) {
  return ZipEntry{std::move(name), std::move(content), 0644, std::nullopt, false};
}
ZipEntry link_entry(std::string name, std::string target) {
  return ZipEntry{std::move(name), "", 0777, std::move(target), false};
}

bool is_executable(const fs::path& p) {
  struct stat st {};
  // stat follows links, so a link to an executable counts as one. A missing path gives false, not
  // an error.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  // lstat looks at the entry itself and not at what a link points to. The mask 07777 keeps the
  // set-user-ID, set-group-ID and sticky bits, so a leftover 04000 makes a comparison with 0755
  // fail. A missing path gives 0.
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Bytes that do not compress, so that an archive of them is as large as they are.
std::string random_bytes(std::size_t n) {
  // The fixed seed yields the same bytes on each run, so sizes and digests do not vary between
  // runs.
  std::mt19937 gen(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// Everything below a folder: files with their content, links with their target.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A missing folder and an empty one both give an empty map; a test that cares about the
  // difference has to check for the folder itself.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Keys are relative to the folder, so expected maps can be written without the temporary path.
    const std::string rel = e.path().lexically_relative(dir).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise be recorded as a folder and its target lost.
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[rel] = "/";
    else
      out[rel] = cv::test::read_file(e.path());
  }
  return out;
}

// Gives each test an empty temporary folder, a release host of its own and the means to publish
// archives on it. The digest table and the limits live outside the fixture, so TearDown puts them
// back for the tests that follow.
class SlskdInstall : public ::testing::Test {
 protected:
  void TearDown() override {
    // GoogleTest runs TearDown after a failed ASSERT as well, so an override cannot leak out of a
    // test that stopped halfway.
    set_slskd_digest_table_for_tests(std::nullopt);
    set_download_limits_for_tests(std::nullopt);
    set_extract_limits_for_tests(std::nullopt);
  }

  // Serves the archive as `version`'s release and records its digest as the known one.
  std::string publish(const std::string& version, const std::vector<ZipEntry>& entries) {
    std::string zip = cv::test::make_zip(entries);
    // The table grows with each call, so versions published earlier in a test stay known;
    // publishing a version again replaces its digest. The archive is returned so that a test can
    // compare its bytes or digest with what was installed.
    digests_[version] = hex_lower(zip);
    set_slskd_digest_table_for_tests(digests_);
    host.serve(version, zip);
    return zip;
  }

  // A finished install of an older version, for the tests that must leave it alone.
  void install_old_release() {
    // 0.25.0 is older than the pinned 0.26.0, so a start on top of this install tries to replace
    // it. The contents differ from those in the test archives, which makes any replaced file show
    // up in a snapshot.
    cv::test::write_file(bin / "slskd", "old daemon");
    fs::permissions(bin / "slskd", fs::perms(0755));
    cv::test::write_file(bin / ".version", "0.25.0");
    cv::test::write_file(bin / ".sha256", std::string(64, '0'));
    cv::test::write_file(bin / "wwwroot" / "index.html", "old page");
  }

  // Declared before bin, whose initialiser uses it; members are initialised in order of
  // declaration. The bin folder itself is not created here, so the installer has to make it.
  cv::test::TempDir tmp;
  fs::path bin = tmp / "data" / "bin";
  cv::test::FakeReleaseHost host;

 private:
  std::map<std::string, std::string> digests_;
};

TEST_F(SlskdInstall, FreshStartInstallsThePinnedRelease) {
  // The daemon is packed from a file on disk with its own permission bits.
  cv::test::write_file(tmp / "built" / "slskd", kDaemon);
  // 0750 is neither the usual default nor the expected 0755, so the mode check below can tell a
  // mode set by the installer from one copied out of the archive.
  fs::permissions(tmp / "built" / "slskd", fs::perms(0750));
  const std::string zip =
      publish(kPinned, {cv::test::zip_entry_from_file(tmp / "built" / "slskd", "slskd"),
                        dir_entry("wwwroot"), file_entry("wwwroot/index.html", "<html>")});

  auto installed = ensure_slskd_installed(bin, host.source());
  ASSERT_TRUE(installed) << installed.error().chain();
  EXPECT_EQ(*installed, bin / "slskd");
  EXPECT_TRUE(is_executable(bin / "slskd"));
  // The installation's mode, not the archive's.
  EXPECT_EQ(mode_of(bin / "slskd"), 0755u);
  // The archive is gone; no staging folder is left behind.
  EXPECT_EQ(snapshot(bin), (std::map<std::string, std::string>{{".sha256", hex_lower(zip)},
                                                               {".version", "0.26.0"},
                                                               {"slskd", kDaemon},
                                                               {"wwwroot", "/"},
                                                               {"wwwroot/index.html", "<html>"}}));
  // One request is enough because the digest is already in the table: the release's description is
  // not asked for.
  ASSERT_EQ(host.server.request_count(), 1u);
  const auto request = host.server.requests()[0];
  EXPECT_EQ(request.path, "/slskd/slskd/releases/download/0.26.0/slskd-0.26.0-linux-x64.zip");
  EXPECT_EQ(request.header("User-Agent"), "");
}

TEST_F(SlskdInstall, StartKeepsAnExecutableWhoseVersionIsNotOlder) {
  publish(kPinned, {daemon_entry()});
  // A record of nullopt means that no .version file is written, which is a different case from an
  // empty file.
  struct Case {
    std::optional<std::string> record;
    bool executable_present;
    bool installs;
  };
  // Records are compared as versions against 0.26.0: 0.25.9 is older although its last number is
  // larger, a pre-release of 0.26.0 ranks below it, and a trailing newline does not matter. A
  // current record does not help when the executable is missing.
  const Case cases[] = {
      {"0.26.0", true, false}, {"0.26.0\n", true, false},
      {"0.27.0", true, false},  // installed by an update: kept
      {"0.25.9", true, true},  {"0.26.0-rc1", true, true},
      {"V0.27.0", true, true},  // no numbers: older than anything
      {"", true, true},        {std::nullopt, true, true},
      {"0.26.0", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.value_or("(no record)") + (c.executable_present ? "" : ", no slskd"));
    fs::remove_all(bin);
    fs::create_directories(bin);
    if (c.executable_present) cv::test::write_file(bin / "slskd", "old daemon");
    if (c.record) cv::test::write_file(bin / ".version", *c.record);
    // Cleared for each case so that the expected count of 0 or 1 covers this start alone.
    host.server.clear_requests();

    auto installed = ensure_slskd_installed(bin, host.source());
    ASSERT_TRUE(installed) << installed.error().chain();
    EXPECT_EQ(*installed, bin / "slskd");
    EXPECT_EQ(host.downloads(), c.installs ? 1u : 0u);
    EXPECT_EQ(cv::test::read_file(bin / "slskd"), c.installs ? kDaemon : "old daemon");
    if (c.installs) {
      EXPECT_EQ(cv::test::read_file(bin / ".version"), "0.26.0");
    } else {
      // The folder was emptied before the case, so a digest record could only come from an install
      // that should not have run.
      EXPECT_FALSE(fs::exists(bin / ".sha256"));
    }
  }
}

TEST_F(SlskdInstall, StartFindsTheExecutableUpToTwoLevelsDown) {
  struct Case {
    std::vector<ZipEntry> entries;
    std::string packed_at;  // empty: not found
  };
  // Depth is counted in folders above the file: slskd-0.26.0/slskd has one and a/b/slskd has two,
  // which is the limit, while a/b/c/slskd has three and is not found. The name slskd.exe is
  // accepted too and ends up as slskd.
  const Case cases[] = {
      {{dir_entry("slskd-0.26.0"), daemon_entry("slskd-0.26.0/slskd")}, "slskd-0.26.0/slskd"},
      {{daemon_entry("a/b/slskd"), file_entry("a/readme", "r")}, "a/b/slskd"},
      {{daemon_entry("slskd.exe")}, "slskd.exe"},
      {{daemon_entry("a/b/c/slskd")}, ""},
      {{file_entry("readme", "no daemon here")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.front().name);
    // With the folder gone there is no version record, so each case is a full install.
    fs::remove_all(bin);
    publish(kPinned, c.entries);

    auto installed = ensure_slskd_installed(bin, host.source());
    if (c.packed_at.empty()) {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error().outermost(),
                "no slskd binary found after extracting into " + bin.string());
      // Even an archive that unpacked without trouble leaves nothing behind once the executable is
      // not found in it.
      EXPECT_EQ(snapshot(bin), (std::map<std::string, std::string>{}));
      continue;
    }
    ASSERT_TRUE(installed) << installed.error().chain();
    EXPECT_EQ(cv::test::read_file(bin / "slskd"), kDaemon);
    // Renamed, not copied; the folders it came from stay.
    EXPECT_FALSE(fs::exists(bin / c.packed_at));
    EXPECT_TRUE(fs::is_directory((bin / c.packed_at).parent_path()));
    EXPECT_EQ(cv::test::read_file(bin / ".version"), "0.26.0");
  }
}

// Replaces every '@' of the archive's bytes with a NUL: libarchive's writer takes C strings.
std::string with_nul_in_names(std::string zip) {
  // Swapping one byte for another keeps the lengths and offsets in the archive valid, and zip
  // checksums cover the content, not the names. The digest has to be taken after this step, since
  // the bytes change.
  std::replace(zip.begin(), zip.end(), '@', '\0');
  return zip;
}

TEST_F(SlskdInstall, HostileArchivesAreRefusedAndNothingIsReplaced) {
  // Small limits keep the test archives small: 1 MiB for an entry, 2 MiB for the whole and 20
  // entries.
  set_extract_limits_for_tests(
      ExtractLimits{.max_entry_bytes = 1 << 20, .max_total_bytes = 2 << 20, .max_entries = 20});
  std::vector<ZipEntry> many_entries = {daemon_entry()};
  // 25 files and the daemon make the 26 entries that the expected message names.
  for (int i = 0; i < 25; ++i) many_entries.push_back(file_entry("f" + std::to_string(i), "x"));
  // The absolute target lies inside the test's own temporary folder, so a file written there can
  // be checked for and is removed with the folder.
  const std::string absolute = (tmp / "absolute-target").string();
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::string cause_part;
  };
  // Each archive begins with a good daemon entry, so a refusal comes after something valid was
  // already read. In the total-size case each file of 921600 bytes is below the 1048576 allowed
  // for an entry; two make 1843200, still below 2097152, and the third brings the sum to 2764800.
  // In the chained case sub/s leads back to the root, so the ".." after it leaves the folder.
  const Case cases[] = {
      {"dot-dot", {daemon_entry(), file_entry("../escaped", "x")}, "../escaped"},
      {"absolute path", {daemon_entry(), file_entry(absolute, "x")}, absolute},
      {"link to /etc", {daemon_entry(), link_entry("etc", "/etc")}, "is absolute"},
      {"link upwards",
       {daemon_entry(), link_entry("sub/up", "../../outside")},
       "outside the folder"},
      // Each target alone stays inside; on disk the second one leaves through the first.
      {"chained links",
       {daemon_entry(), dir_entry("sub"), link_entry("sub/s", ".."),
        link_entry("t", "sub/s/../outside")},
       "outside the folder"},
      {"write through a link",
       {daemon_entry(), dir_entry("sub"), link_entry("lnk", "sub"), file_entry("lnk/f", "x")},
       "lnk/f"},
      {"NUL in a name", {daemon_entry(), file_entry("evil@name", "x")}, "NUL"},
      // A few kB of archive that would unpack to megabytes.
      {"entry past its budget",
       {daemon_entry(), file_entry("wwwroot/huge", std::string(3 << 20, '\0'))},
       "refused entry \"wwwroot/huge\": 3145728 bytes, more than the 1048576 an entry may hold"},
      {"archive past its budget",
       {daemon_entry(), file_entry("a", std::string(900 << 10, '\0')),
        file_entry("b", std::string(900 << 10, '\0')),
        file_entry("c", std::string(900 << 10, '\0'))},
       "the archive unpacks to more than 2097152 bytes"},
      {"too many entries", many_entries, "the archive holds 26 entries, more than the 20 allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bin);
    // The older install makes the start go for the download and gives the failed extraction
    // something it could damage.
    install_old_release();
    const auto before = snapshot(bin);
    std::string zip = cv::test::make_zip(c.entries);
    if (std::string(c.what) == "NUL in a name") zip = with_nul_in_names(zip);
    // The digest of the bad archive itself is recorded, so the digest check passes and the refusal
    // has to come from the extraction. It is computed here and not through publish() because the
    // bytes may have been altered after packing.
    set_slskd_digest_table_for_tests(std::map<std::string, std::string>{{kPinned, hex_lower(zip)}});
    host.serve(kPinned, zip);

    auto installed = ensure_slskd_installed(bin, host.source());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().outermost(),
              "extracting " + (bin / "slskd-0.26.0-linux-x64.zip").string());
    EXPECT_NE(installed.error().chain().find(c.cause_part), std::string::npos)
        << installed.error().chain();
    // Equality with the earlier snapshot also means that the downloaded archive and anything
    // unpacked from it are gone.
    EXPECT_EQ(snapshot(bin), before);
    // Seen from bin, "../escaped" and "../outside" lie in its parent, which the snapshot does not
    // cover.
    EXPECT_FALSE(fs::exists(bin.parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(bin.parent_path() / "outside"));
    EXPECT_FALSE(fs::exists(absolute));
  }
}

TEST_F(SlskdInstall, FailedDownloadsWriteNothing) {
  const std::string zip = cv::test::make_zip({daemon_entry()});
  const std::string asset_path =
      std::string(cv::test::FakeReleaseHost::kDownloadPrefix) + "0.26.0/slskd-0.26.0-linux-x64.zip";
  using Table = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    // Each case sets up the host it is handed and the digest table, so it does not depend on what
    // the case before left there.
    std::function<void(cv::test::FakeReleaseHost&)> arrange;
    std::string error;
  };
  // The first case serves nothing at all. The last two both start from an empty table: in one the
  // host has no description of the release, in the other the description lists the asset but gives
  // no digest. Both must end in the same refusal, although the archive itself could be downloaded.
  const Case cases[] = {
      {"not found",
       [&](auto&) {
         set_slskd_digest_table_for_tests(Table{{kPinned, hex_lower(zip)}});
       },
       "slskd release download failed"},
      {"server error",
       [&](cv::test::FakeReleaseHost& h) {
         set_slskd_digest_table_for_tests(Table{{kPinned, hex_lower(zip)}});
         h.server.get(asset_path,
                      [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
       },
       "slskd release download failed"},
      {"wrong digest",
       [&](cv::test::FakeReleaseHost& h) {
         h.serve(kPinned, zip);
         set_slskd_digest_table_for_tests(Table{{kPinned, hex_lower(std::string_view("other"))}});
       },
       "slskd 0.26.0 archive digest mismatch"},
      {"no digest known",
       [&](cv::test::FakeReleaseHost& h) {
         h.serve(kPinned, zip);
         set_slskd_digest_table_for_tests(Table{});
       },
       "no known SHA-256 digest for slskd 0.26.0"},
      {"release without a digest",
       [&](cv::test::FakeReleaseHost& h) {
         h.serve(kPinned, zip);
         set_slskd_digest_table_for_tests(Table{});
         h.describe_release(kPinned, R"({"assets":[{"name":"slskd-0.26.0-linux-x64.zip"}]})");
       },
       "no known SHA-256 digest for slskd 0.26.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each case, since archives and handlers added to a shared one would still be
    // there for the next.
    cv::test::FakeReleaseHost fresh;
    fs::remove_all(bin);
    c.arrange(fresh);
    auto installed = ensure_slskd_installed(bin, fresh.source());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().outermost(), c.error) << installed.error().chain();
    // The folder is created even when the download fails. The empty snapshot alone would not show
    // that, as it is also what a missing folder gives.
    EXPECT_TRUE(fs::is_directory(bin));
    EXPECT_EQ(snapshot(bin), (std::map<std::string, std::string>{}));
  }

  // Without any reply the error names the address that was tried, unlike the fixed text for a bad
  // status. The table is still empty from the last case, yet the unreachable host is reported and
  // not the missing digest.
  auto unreachable = ensure_slskd_installed(bin, {"http://127.0.0.1:1", "http://127.0.0.1:1"});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().outermost(),
            "download http://127.0.0.1:1/slskd/slskd/releases/download/0.26.0/"
            "slskd-0.26.0-linux-x64.zip");
  EXPECT_EQ(snapshot(bin), (std::map<std::string, std::string>{}));
}

TEST_F(SlskdInstall, DigestFromTheReleaseAndARedirectedDownload) {
  const std::string zip = cv::test::make_zip({daemon_entry()});
  // An empty table, unlike nullopt, means that no digest is known, so the installer has to ask the
  // release's description for one.
  set_slskd_digest_table_for_tests(std::map<std::string, std::string>{});
  host.describe_release(kPinned, R"({"assets":[{"name":"slskd-0.26.0-linux-x64.zip",)"
                                 R"("digest":"sha256:)" +
                                     hex_lower(zip) + R"("}]})");
  // The code host sends release downloads on to a storage host.
  host.server.get("/slskd/slskd/releases/download/0.26.0/slskd-0.26.0-linux-x64.zip",
                  [](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect("/storage/archive-123");
                  });
  host.server.get("/storage/archive-123", [&zip](const httplib::Request&, httplib::Response& res) {
    res.set_content(zip, "application/octet-stream");
  });

  auto installed = ensure_slskd_installed(bin, host.source());
  ASSERT_TRUE(installed) << installed.error().chain();
  EXPECT_EQ(cv::test::read_file(bin / "slskd"), kDaemon);
  // The record holds the bare hex digits, without the "sha256:" that precedes them in the
  // description.
  EXPECT_EQ(cv::test::read_file(bin / ".sha256"), hex_lower(zip));
}

TEST_F(SlskdInstall, UpdateInstallKeepsTheArchiveAndIsNotUndoneByTheStart) {
  // Packed without the execute bit: the update install adds it.
  const std::string zip =
      publish("0.27.0", {daemon_entry("slskd", 0644), file_entry("wwwroot/index.html", "new")});
  install_old_release();
  // The update install leaves the archive here under its asset name, and the later check that a
  // release is installed depends on it.
  const fs::path archive = bin / "slskd-0.27.0-linux-x64.zip";

  auto installed = install_slskd_release(bin, "0.27.0", host.source());
  ASSERT_TRUE(installed) << installed.error().chain();
  EXPECT_EQ(*installed, bin / "slskd");
  EXPECT_TRUE(is_executable(bin / "slskd"));
  EXPECT_EQ(cv::test::read_file(bin / "slskd"), kDaemon);
  EXPECT_EQ(cv::test::read_file(bin / "wwwroot" / "index.html"), "new");
  EXPECT_EQ(cv::test::read_file(bin / ".version"), "0.27.0");
  EXPECT_EQ(cv::test::read_file(bin / ".sha256"), hex_lower(zip));
  EXPECT_EQ(cv::test::read_file(archive), zip);
  EXPECT_TRUE(release_already_installed(bin, "0.27.0"));
  EXPECT_EQ(host.downloads(), 1u);

  // Again: nothing is downloaded or written.
  const auto after_first = snapshot(bin);
  // The second call finds the version, both records, the archive and the executable in order, so
  // it returns the same path without contacting the host for a download.
  auto again = install_slskd_release(bin, "0.27.0", host.source());
  ASSERT_TRUE(again) << again.error().chain();
  EXPECT_EQ(*again, bin / "slskd");
  EXPECT_EQ(host.downloads(), 1u);
  EXPECT_EQ(snapshot(bin), after_first);

  // The start keeps the newer version instead of going back to the pinned one.
  ASSERT_TRUE(ensure_slskd_installed(bin, host.source()));
  EXPECT_EQ(host.downloads(), 1u);
  EXPECT_EQ(snapshot(bin), after_first);

  // A record or the archive gone: the release is fetched again.
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  // Each entry spoils one thing the installed check relies on. The last one shows that the
  // recorded version must equal the one asked for: 0.26.0 is a valid record, but not for 0.27.0.
  // The damages do not add up, because each round ends with a complete install again.
  const Damage damages[] = {
      {"empty .sha256", [&] { cv::test::write_file(bin / ".sha256", ""); }},
      {"archive missing", [&] { fs::remove(archive); }},
      {"archive altered", [&] { cv::test::write_file(archive, "not the archive"); }},
      {"executable missing", [&] { fs::remove(bin / "slskd"); }},
      {"other version recorded", [&] { cv::test::write_file(bin / ".version", "0.26.0"); }},
  };
  size_t downloads = host.downloads();
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    d.apply();
    EXPECT_FALSE(release_already_installed(bin, "0.27.0"));
    ASSERT_TRUE(install_slskd_release(bin, "0.27.0", host.source()));
    // One more download in each round: a damaged install is fetched anew and not patched up from
    // what is left.
    EXPECT_EQ(host.downloads(), ++downloads);
    // The repaired folder matches the first install file by file, so a repair leaves no extra
    // files behind.
    EXPECT_EQ(snapshot(bin), after_first);
  }
}

TEST_F(SlskdInstall, UpdateInstallRefusesAnArchiveWithoutTheExecutable) {
  // The digest matches and the archive unpacks, so only the search for the executable can fail.
  // That search has to come before anything is replaced, or the old daemon would be lost.
  publish("0.27.0", {file_entry("README", "nothing to run")});
  install_old_release();
  const auto before = snapshot(bin);
  auto installed = install_slskd_release(bin, "0.27.0", host.source());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().outermost(),
            "no slskd binary found after extracting into " + bin.string());
  EXPECT_EQ(snapshot(bin), before);
}

TEST_F(SlskdInstall, InstalledModesAreTheInstallationsWhateverTheArchiveSays) {
  struct Case {
    unsigned packed;
    const char* what;
  };
  // The modes err in both directions: some grant too much, such as 0777 or the set-user-ID bit,
  // and others too little for the daemon to run or be read by other users.
  const Case cases[] = {{0777, "writable by all"},
                        {0750, "closed to others"},
                        {0644, "not executable"},
                        {04755, "set-user-ID"},
                        {0700, "owner only"}};
  for (const Case& c : cases) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (update ? ", update" : ", start"));
      fs::remove_all(bin);
      host.server.clear_requests();
      // The start takes no version argument and installs the pinned one, so only the update can be
      // given 0.27.0.
      const std::string version = update ? "0.27.0" : kPinned;
      publish(version,
              {daemon_entry("slskd", c.packed), ZipEntry{"wwwroot", "", 0777, std::nullopt, true},
               ZipEntry{"wwwroot/index.html", "<html>", 0666, std::nullopt, false},
               ZipEntry{"wwwroot/tool", "#!/bin/sh\n", 0777, std::nullopt, false}});
      auto installed = update ? install_slskd_release(bin, version, host.source())
                              : ensure_slskd_installed(bin, host.source());
      ASSERT_TRUE(installed) << installed.error().chain();
      // The daemon gets 0755 whatever was packed, even from 0644. For other files only the execute
      // bit counts: 0666 becomes 0644 and 0777 becomes 0755. Folders get 0755.
      EXPECT_EQ(mode_of(bin / "slskd"), 0755u);
      EXPECT_EQ(mode_of(bin / "wwwroot"), 0755u);
      EXPECT_EQ(mode_of(bin / "wwwroot/index.html"), 0644u);
      EXPECT_EQ(mode_of(bin / "wwwroot/tool"), 0755u);
    }
  }
}

// The files in bin whose names begin with `prefix`, with their sizes.
std::map<std::string, std::uintmax_t> files_named(const fs::path& dir, const std::string& prefix) {
  std::map<std::string, std::uintmax_t> out;
  // Error codes are used instead of exceptions because an install running in another thread may be
  // changing the folder during the listing. A folder that does not exist yet gives an empty map.
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code size_ec;
    if (name.starts_with(prefix)) out[name] = fs::file_size(it->path(), size_ec);
  }
  return out;
}

TEST_F(SlskdInstall, DownloadsEndAtTheirDeadlineOrTheirCap) {
  struct Case {
    const char* what;
    std::function<void(cv::test::FakeReleaseHost&)> arrange;
    // Each case tightens a single limit and keeps the defaults for the others, so it is clear
    // which one ended the download.
    DownloadLimits limits;
    std::string cause_part;
  };
  DownloadLimits short_deadline;
  short_deadline.archive_deadline = std::chrono::milliseconds(1000);
  DownloadLimits small_cap;
  // 256 << 10 is 262144, the number expected in the error message.
  small_cap.max_archive_bytes = 256 << 10;
  const std::string slow_archive = random_bytes(1 << 20);
  const Case cases[] = {
      // About 100 kB/s: far above the low-speed limit, and ten seconds for the whole.
      {"slow host",
       [&](cv::test::FakeReleaseHost& h) {
         h.serve_slowly(kPinned, slow_archive, 2048, std::chrono::milliseconds(20));
       },
       short_deadline, "timed out after"},
      {"endless body",
       [](cv::test::FakeReleaseHost& h) {
         h.serve_endless(cv::test::FakeReleaseHost::asset_path(kPinned));
       },
       small_cap, "the body is larger than 262144 bytes"},
  };
  // A digest is on record, so neither case can fail merely because none is known. The bytes are no
  // zip archive, which does not matter as the download never completes.
  set_slskd_digest_table_for_tests(
      std::map<std::string, std::string>{{kPinned, hex_lower(slow_archive)}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::test::FakeReleaseHost fresh;
    fs::remove_all(bin);
    c.arrange(fresh);
    set_download_limits_for_tests(c.limits);
    auto installed = ensure_slskd_installed(bin, fresh.source());
    // Reset before the ASSERT, which may leave the test here.
    set_download_limits_for_tests(std::nullopt);
    ASSERT_FALSE(installed);
    // Both limits give the same outer message; only the cause further down the chain tells a
    // timeout from a body that is too large.
    EXPECT_EQ(installed.error().outermost(), "reading slskd release body");
    EXPECT_NE(installed.error().chain().find(c.cause_part), std::string::npos)
        << installed.error().chain();
    EXPECT_EQ(snapshot(bin), (std::map<std::string, std::string>{}));
  }
}

TEST_F(SlskdInstall, ADownloadStreamsToAFileAndEndsWhenCancelled) {
  // 4 MiB in pieces of 4096 bytes makes 1024 pieces; at 10 ms each the download takes about ten
  // seconds, which leaves ample time to cancel it midway.
  const std::string archive = random_bytes(4 << 20);
  set_slskd_digest_table_for_tests(
      std::map<std::string, std::string>{{kPinned, hex_lower(archive)}});
  host.serve_slowly(kPinned, archive, 4096, std::chrono::milliseconds(10));
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update" : "start");
    fs::remove_all(bin);
    // Written by the test and read by the installing thread through the callback, hence atomic. It
    // has to be declared before the future: the destructor of a future from std::async waits for
    // the thread, so the flag outlives the install even if an ASSERT leaves the loop early.
    std::atomic<bool> cancel{false};
    const CancelCheck cancelled = [&] { return cancel.load(); };
    auto pending = std::async(std::launch::async, [&] {
      return update ? install_slskd_release(bin, kPinned, host.source(), cancelled)
                    : ensure_slskd_installed(bin, host.source(), cancelled);
    });
    // The archive grows on disk as it arrives, not in memory.
    ASSERT_TRUE(cv::test::eventually([&] {
      // Exactly one partial file with bytes in it shows that the body is already being written
      // while the host is still sending.
      const auto partial = files_named(bin, ".download-");
      return partial.size() == 1 && partial.begin()->second > 0;
    }));
    cancel = true;
    auto installed = pending.get();
    ASSERT_FALSE(installed);
    // The whole chain is compared: a cancelled download is reported as just that, with no outer
    // message as for a failed read.
    EXPECT_EQ(installed.error().chain(), "slskd release download cancelled");
    EXPECT_EQ(snapshot(bin), (std::map<std::string, std::string>{}));
  }
}

// Holds a response open until the test ends.
// Holds a response open until released; shared with the server's handler, which may run
// again after the test body has ended.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  // Guarded by mutex. It never goes back to false, so a handler that arrives after the release
  // does not wait at all.
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    // The condition covers a release that came before the wait as well as a spurious wake-up.
    cv.wait(lock, [this] { return open; });
  }
  void release() {
    {
      // The inner block gives up the lock before the notification, so a woken thread does not run
      // straight into a mutex still held.
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

TEST_F(SlskdInstall, StalledDownloadEnds) {
  set_download_limits_for_tests(
      DownloadLimits{std::chrono::milliseconds(5000), 1, std::chrono::seconds(1)});
  // Shared ownership: each handler copy holds the gate, so it still exists when a handler runs
  // after the test body is done.
  auto gate = std::make_shared<Gate>();
  host.server.get("/slskd/slskd/releases/download/0.26.0/slskd-0.26.0-linux-x64.zip",
                  [gate](const httplib::Request&, httplib::Response& res) {
                    res.set_content_provider(
                        1000, "application/zip",
                        [gate](size_t offset, size_t, httplib::DataSink& sink) {
                          // The reply announces 1000 bytes, sends the two of "PK" and then hangs
                          // at offset 2, so the client waits for a body that makes no progress.
                          // After the release, false tells the server to give the response up.
                          if (offset > 0) {
                            gate->wait();
                            return false;
                          }
                          return sink.write("PK", 2);
                        });
                  });
  auto installed = ensure_slskd_installed(bin, host.source());
  set_download_limits_for_tests(std::nullopt);
  // Opened before the first ASSERT, so a failing check cannot leave the server's thread waiting
  // for the gate.
  gate->release();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().outermost(), "reading slskd release body");
  EXPECT_EQ(snapshot(bin), (std::map<std::string, std::string>{}));
}

TEST(SlskdExtract, ExtractReleaseFailures) {
  cv::test::TempDir tmp;
  // A file that cannot be opened and one that opens but is no archive give different outer
  // messages; the first names the path.
  auto missing = extract_release(tmp / "none.zip", tmp / "out");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "open " + (tmp / "none.zip").string());

  cv::test::write_file(tmp / "garbage.zip", "this is no zip archive at all");
  auto garbage = extract_release(tmp / "garbage.zip", tmp / "out");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().outermost(), "reading zip archive");

  // Into a folder that does not exist yet, replacing a file of the same name.
  cv::test::write_zip(tmp / "ok.zip", {file_entry("a/b.txt", "new"), daemon_entry()});
  cv::test::write_file(tmp / "out" / "deep" / "a" / "b.txt", "old");
  ASSERT_TRUE(extract_release(tmp / "ok.zip", tmp / "out" / "deep"));
  EXPECT_EQ(cv::test::read_file(tmp / "out" / "deep" / "a" / "b.txt"), "new");
  EXPECT_TRUE(is_executable(tmp / "out" / "deep" / "slskd"));
}

// Runs `work` in a child process whose files may grow to `max_file_bytes` only: a write past
// that fails (EFBIG), as one on a full disk fails (ENOSPC). Gives what `work` gave.
std::string with_file_size_limit(rlim_t max_file_bytes, const std::function<std::string()>& work) {
  // The pipe brings the text back from the child. A child process is needed because the size limit
  // applies to a whole process, and a lowered hard limit cannot be raised again without
  // privileges.
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns EFBIG instead and the code under test can report it.
    const rlimit limit{max_file_bytes, max_file_bytes};
    ::signal(SIGXFSZ, SIG_IGN);
    const std::string result =
        ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? work() : std::string("setrlimit failed");
    // The child leaves through _exit, so it does not return into the test runner or flush output
    // buffers copied from the parent.
    ssize_t written = ::write(fds[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // read gives 0 only when no process holds the writing end open. That is why the parent closed
  // its own copy first; otherwise this loop would never end.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fds[0]);
  // Waiting for the child collects it, so no zombie process remains.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST(SlskdExtract, AFailedWriteFailsTheExtractionAndChangesNothing) {
  cv::test::TempDir tmp;
  cv::test::write_zip(tmp / "release.zip",
                      {daemon_entry(), file_entry("wwwroot/app.js", std::string(1 << 20, 'j'))});
  cv::test::write_file(tmp / "bin" / "wwwroot" / "app.js", "installed");
  // The limit is 65536 bytes, so the small daemon fits and the 1 MiB app.js does not. The archive
  // was packed before this, outside the limit.
  const std::string result = with_file_size_limit(64 << 10, [&] {
    auto extracted = extract_release(tmp / "release.zip", tmp / "bin");
    return extracted ? std::string("extracted") : extracted.error().chain();
  });
  // 27 is EFBIG on Linux; the message has to carry the system's reason and the entry it struck.
  EXPECT_EQ(result, "extracting " + (tmp / "release.zip").string() +
                        ": writing \"wwwroot/app.js\": Write failed: File too large (os error 27)");
  // The daemon comes first in the archive and could be written, yet it is not in the folder:
  // entries are not put in place one by one as they unpack.
  EXPECT_EQ(snapshot(tmp / "bin"), (std::map<std::string, std::string>{
                                       {"wwwroot", "/"}, {"wwwroot/app.js", "installed"}}));
}

TEST(SlskdExtract, FindsTheFirstExecutableDepthFirst) {
  cv::test::TempDir tmp;
  // A missing folder counts as nothing found, not as an error.
  EXPECT_EQ(find_slskd_binary(tmp / "missing"), std::nullopt);
  cv::test::write_file(tmp / "a" / "b" / "c" / "slskd", "");
  EXPECT_EQ(find_slskd_binary(tmp.path()), std::nullopt);
  // The same file is three folders below the first starting point and two below this one, so depth
  // is measured from the folder that is searched.
  EXPECT_EQ(find_slskd_binary(tmp / "a"), tmp / "a" / "b" / "c" / "slskd");
  fs::create_directories(tmp / "x" / "slskd");  // a folder's own name never matches
  EXPECT_EQ(find_slskd_binary(tmp / "x"), std::nullopt);
  cv::test::write_file(tmp / "a" / "b" / "slskd.exe", "");
  // Two folders down is within reach, so the search returns this file while the deeper slskd next
  // to it stays out of range.
  EXPECT_EQ(find_slskd_binary(tmp.path()), tmp / "a" / "b" / "slskd.exe");
}

}  // namespace
}  // namespace cv::slsk
