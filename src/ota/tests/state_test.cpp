/*
 * Checks the updater's stored state: the text form of the saved record, the directory layout, the
 * reconciliation at start-up, and the saving, pruning and locking around it. The prune tests and
 * the table of start-up cases build a directory tree in a TempDir, pass it to restore_state_in and
 * then look at the returned object or at what is left on disk. make_context reports version
 * 0.12.0, so the 0.13.x bundles count as newer. The environment is process-wide, so the test that
 * changes it restores it through guards.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fixtures.hpp"
#include "ota/internal.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::make_context;
using testing::read_text;
using testing::write_text;

std::string fp() { return std::string(build_fingerprint()); }

TEST(Fingerprint, IsSixteenLowerCaseHexDigits) {
    ASSERT_EQ(fp().size(), 16u);
    EXPECT_EQ(fp().find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(FeedUrl, IsFortyCharactersOnTheDesktopOtaPath) {
    std::string_view url = bundle_feed_url();
    // The two checked ends take 8 and 12 characters, so 20 are left for what stands between them.
    EXPECT_EQ(url.size(), 40u);
    EXPECT_TRUE(url.starts_with("https://"));
    EXPECT_TRUE(url.ends_with("/desktop/ota"));
}

TEST(SavedRecord, FreshRecordIsWrittenCompactInFieldOrder) {
    // Absent versions are written as null, not left out, and the field order is fixed, so the text
    // can be compared as a whole.
    EXPECT_EQ(serialize_saved(fresh_record()),
              R"({"fingerprint":")" + fp() + R"(","active":null,"staged":null,"pending":false,"bad":[]})");
    Saved full{fp(), "0.13.0", "0.13.1", true, {"0.12.5", "0.12.6"}};
    EXPECT_EQ(serialize_saved(full), R"({"fingerprint":")" + fp() +
                                         R"(","active":"0.13.0","staged":"0.13.1","pending":true,"bad":["0.12.5","0.12.6"]})");
    EXPECT_EQ(parse_saved(serialize_saved(full)), full);
}

struct ParseCase {
    const char* name;
    std::string text;
    std::optional<Saved> expected;
};

// In object form fingerprint, pending and bad must be there, while active and staged may be
// missing, which reads the same as null. The array form has no names, so all five values must
// stand in field order. A refused text gives no record at all, never a partly filled one.
TEST(SavedRecord, ReaderAcceptsOnlyValidRecords) {
    const std::vector<ParseCase> cases = {
        {"minimal object", R"({"fingerprint":"f","pending":false,"bad":[]})", Saved{"f", {}, {}, false, {}}},
        {"nulls and surrounding space", " \n{\"fingerprint\":\"f\",\"active\":null,\"staged\":null,\"pending\":true,\"bad\":[\"1.0.0\"]}\n ",
         Saved{"f", {}, {}, true, {"1.0.0"}}},
        {"unknown keys skipped", R"({"x":1,"fingerprint":"f","pending":false,"bad":[],"y":{}})", Saved{"f", {}, {}, false, {}}},
        {"array form", R"(["f","0.13.0",null,true,["0.12.9"]])", Saved{"f", "0.13.0", {}, true, {"0.12.9"}}},
        {"missing pending", R"({"fingerprint":"f","bad":[]})", std::nullopt},
        {"missing bad", R"({"fingerprint":"f","pending":false})", std::nullopt},
        {"missing fingerprint", R"({"pending":false,"bad":[]})", std::nullopt},
        // The record's own keys may not repeat; a key it does not know may, at any depth.
        {"duplicate pending", R"({"fingerprint":"f","pending":false,"pending":false,"bad":[]})", std::nullopt},
        {"duplicate fingerprint", R"({"fingerprint":"f","fingerprint":"f","pending":false,"bad":[]})", std::nullopt},
        {"duplicate active", R"({"fingerprint":"f","active":null,"active":"0.13.0","pending":false,"bad":[]})", std::nullopt},
        {"duplicate staged", R"({"fingerprint":"f","staged":null,"staged":null,"pending":false,"bad":[]})", std::nullopt},
        {"duplicate bad", R"({"fingerprint":"f","pending":false,"bad":[],"bad":[]})", std::nullopt},
        {"repeated unknown key", R"({"x":1,"x":2,"fingerprint":"f","active":"0.13.0","pending":false,"bad":[]})",
         Saved{"f", "0.13.0", {}, false, {}}},
        {"repeated key inside an unknown value", R"({"x":{"a":1,"a":2},"fingerprint":"f","pending":false,"bad":[]})",
         Saved{"f", {}, {}, false, {}}},
        {"owned name repeated inside an unknown value", R"({"x":{"bad":1,"bad":2},"fingerprint":"f","pending":false,"bad":[]})",
         Saved{"f", {}, {}, false, {}}},
        {"wrong pending type", R"({"fingerprint":"f","pending":0,"bad":[]})", std::nullopt},
        {"wrong active type", R"({"fingerprint":"f","active":1,"pending":false,"bad":[]})", std::nullopt},
        {"bad holds a number", R"({"fingerprint":"f","pending":false,"bad":[1]})", std::nullopt},
        {"array of four", R"(["f",null,null,false])", std::nullopt},
        {"array wrong order", R"(["f",null,null,[],false])", std::nullopt},
        {"trailing content", R"({"fingerprint":"f","pending":false,"bad":[]} x)", std::nullopt},
        {"two values", R"({"fingerprint":"f","pending":false,"bad":[]}{})", std::nullopt},
        {"not json", "state", std::nullopt},
        {"empty", "", std::nullopt},
        {"a string", R"("f")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_saved(c.text), c.expected) << c.name;
}

TEST(Layout, EachVersionUnpacksInAFolderNoVersionCanBeNamed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0.13.2", ".unpacking-0.13.2"},
        {"0.13.5", ".unpacking-0.13.5"},
        {"1.0.0-rc.1", ".unpacking-1.0.0-rc.1"},
        {"2.0.0+build.7", ".unpacking-2.0.0+build.7"},
        // Once this version's temporary folder was 1.0.0-x.unpacking: another version's home.
        {"1.0.0-x.y", ".unpacking-1.0.0-x.y"},
    };
    for (const auto& [version, expected] : cases) {
        const fs::path temporary = unpacking_dir(fs::path("/b") / version);
        EXPECT_EQ(temporary, fs::path("/b") / expected) << version;
        // check_version must refuse the folder's name; if it were a valid version, a bundle of
        // that name would share the folder with one still being unpacked.
        EXPECT_FALSE(detail::check_version(temporary.filename().string())) << version;
    }
}

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        // Copied, because a later setenv may invalidate the pointer getenv returned; left empty
        // when the variable is unset, so that the destructor can tell that from an empty value.
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    ~EnvGuard() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(Layout, UpdaterDirectoryFollowsTheDataDirectoryRules) {
    // Both guards are made before the first setenv, so the old values come back however the test
    // ends.
    EnvGuard xdg("XDG_DATA_HOME");
    EnvGuard home("HOME");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    ::setenv("HOME", "/home/u", 1);
    // An absolute XDG_DATA_HOME wins over HOME. A relative one is treated as unset, so the next
    // two checks expect the same path under /home/u.
    EXPECT_EQ(updater_dir("app.id"), fs::path("/data/app.id/ota"));
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(updater_dir("app.id"), fs::path("/home/u/.local/share/app.id/ota"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(updater_dir("app.id"), fs::path("/home/u/.local/share/app.id/ota"));
    ::setenv("HOME", "", 1);
    // The account's home directory from the user database.
    fs::path fallback = updater_dir("app.id");
    // What the user database says differs between machines, so only the shape is checked: an
    // absolute path, or the relative app.id/ota.
    EXPECT_TRUE(fallback.is_absolute() || fallback == fs::path("app.id/ota")) << fallback;
    EXPECT_EQ(fallback.filename(), "ota");
    // This is what joining an empty HOME with the usual suffix would give: a folder in the file
    // system root.
    EXPECT_NE(fallback, fs::path("/.local/share/app.id/ota"));
}

// Start-up reconciliation: a record on disk, bundle directories present, and what comes out.
struct RestoreCase {
    const char* name;
    std::optional<std::string> file;  // state.json's text; none: no file
    bool with_key;
    std::vector<std::string> bundles;  // directories with an index.html
    Saved expected;
    std::optional<std::string> served;  // version whose directory is served
};

TEST(RestoreState, ReconcilesTheRecord) {
    auto record = [](std::string f, std::optional<std::string> active, std::optional<std::string> staged, bool pending,
                     std::vector<std::string> bad) {
        // Goes through the real writer, so the input is a valid record and a case tests the
        // reconciliation, not the parser.
        return serialize_saved(Saved{std::move(f), std::move(active), std::move(staged), pending, std::move(bad)});
    };
    const std::string me = fp();
    // The cases fix an order. A wrong fingerprint or a missing key drops the whole record, bad
    // list included. Then a pending active goes to bad, then a staged version not in bad becomes
    // active with pending set, and last the active one must be a version above 0.12.0 with an
    // index.html. So active 0.13.0, staged 0.13.1, pending true ends as active 0.13.1, staged
    // none, pending true, bad [0.13.0].
    const std::vector<RestoreCase> cases = {
        {"no file", std::nullopt, true, {}, Saved{me, {}, {}, false, {}}, {}},
        {"unreadable file", "{oops", true, {"0.13.0"}, Saved{me, {}, {}, false, {}}, {}},
        {"confirmed active kept", record(me, "0.13.0", {}, false, {"0.12.9"}), true, {"0.13.0"},
         Saved{me, "0.13.0", {}, false, {"0.12.9"}}, "0.13.0"},
        {"other fingerprint discarded with bad", record("0000000000000000", "0.13.0", {}, false, {"0.13.1"}), true,
         {"0.13.0"}, Saved{me, {}, {}, false, {}}, {}},
        {"no key discards everything", record(me, "0.13.0", {}, false, {"0.13.1"}), false, {"0.13.0"},
         Saved{me, {}, {}, false, {}}, {}},
        {"pending at start goes to bad", record(me, "0.13.0", {}, true, {}), true, {"0.13.0"},
         Saved{me, {}, {}, false, {"0.13.0"}}, {}},
        {"staged promoted", record(me, {}, "0.13.1", false, {}), true, {"0.13.1"}, Saved{me, "0.13.1", {}, true, {}},
         "0.13.1"},
        {"pending rolled back then staged promoted", record(me, "0.13.0", "0.13.1", true, {}), true, {"0.13.0", "0.13.1"},
         Saved{me, "0.13.1", {}, true, {"0.13.0"}}, "0.13.1"},
        {"staged in bad dropped", record(me, {}, "0.13.1", false, {"0.13.1"}), true, {"0.13.1"},
         Saved{me, {}, {}, false, {"0.13.1"}}, {}},
        {"active not newer", record(me, "0.11.0", {}, false, {"x"}), true, {"0.11.0"}, Saved{me, {}, {}, false, {"x"}}, {}},
        {"active equal to own", record(me, "0.12.0", {}, false, {}), true, {"0.12.0"}, Saved{me, {}, {}, false, {}}, {}},
        {"active not a version", record(me, "latest", {}, false, {}), true, {"latest"}, Saved{me, {}, {}, false, {}}, {}},
        {"active without index.html", record(me, "0.13.0", {}, false, {}), true, {}, Saved{me, {}, {}, false, {}}, {}},
        {"promoted staged without index.html", record(me, {}, "0.13.1", false, {}), true, {},
         Saved{me, {}, {}, false, {}}, {}},
        {"pending without active", record(me, {}, {}, true, {}), true, {}, Saved{me, {}, {}, false, {}}, {}},
        {"array form", "[\"" + me + "\",\"0.13.0\",null,false,[]]", true, {"0.13.0"}, Saved{me, "0.13.0", {}, false, {}},
         "0.13.0"},
        {"stray repeated key keeps the active bundle",
         R"({"note":1,"note":2,"fingerprint":")" + me + R"(","active":"0.13.0","staged":null,"pending":false,"bad":[]})",
         true, {"0.13.0"}, Saved{me, "0.13.0", {}, false, {}}, "0.13.0"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path ota_dir = dir.path() / "ota";
        if (c.file) write_text(ota_dir / "state.json", *c.file);
        for (const auto& v : c.bundles) write_text(ota_dir / "bundles" / v / "index.html", "<html>");
        auto ota = restore_state_in(make_context(c.with_key ? std::optional<std::string>("key") : std::nullopt), ota_dir);
        EXPECT_EQ(ota->state, c.expected) << c.name;
        // Stays none when no bundle is to be served, and root->dir must then be none as well.
        std::optional<fs::path> served;
        if (c.served) served = ota_dir / "bundles" / *c.served;
        EXPECT_EQ(ota->root->dir, served) << c.name;
        EXPECT_EQ(ota->pubkey.has_value(), c.with_key) << c.name;
        EXPECT_EQ(ota->version, "0.12.0");
    }
}

TEST(RestoreState, PubkeyOnlyFromAStringUnderAnUpdaterObject) {
    fw::Context context = make_context(std::nullopt);
    // The directory doesn't exist, so only the context decides. A plain string and a numeric
    // pubkey both read as no key, without an error.
    context.plugins["updater"] = "pubkey";
    EXPECT_FALSE(restore_state_in(context, "/nonexistent")->pubkey);
    context.plugins["updater"] = {{"pubkey", 5}};
    EXPECT_FALSE(restore_state_in(context, "/nonexistent")->pubkey);
    context.plugins["updater"] = {{"pubkey", "abc"}};
    EXPECT_EQ(restore_state_in(context, "/nonexistent")->pubkey, "abc");
}

TEST(SaveAndPrune, FreshStartWritesTheRecordAndRemovesEveryOtherBundle) {
    TempDir dir;
    const fs::path ota_dir = dir.path() / "deep" / "ota";
    // Without a state.json no version is active or staged, so both the finished bundle and the
    // abandoned unpacking folder are due for removal.
    write_text(ota_dir / "bundles" / "0.13.0" / "index.html", "x");
    write_text(unpacking_dir(ota_dir / "bundles" / "0.14.0") / "index.html", "x");
    write_text(ota_dir / "bundles" / "stray-file", "x");
    write_text(dir.path() / "outside" / "keep", "x");
    // A link to a directory outside: removing it must not follow it and empty the target.
    fs::create_directory_symlink(dir.path() / "outside", ota_dir / "bundles" / "link");

    auto ota = restore_state_in(make_context("key"), ota_dir);
    save_state(*ota);
    prune_bundles(*ota);

    EXPECT_EQ(read_text(ota_dir / "state.json"), serialize_saved(fresh_record()));
    // Nothing may be left under the temporary name once the record is saved.
    EXPECT_FALSE(fs::exists(ota_dir / "state.json.tmp"));
    EXPECT_FALSE(fs::exists(ota_dir / "bundles" / "0.13.0"));
    EXPECT_FALSE(fs::exists(unpacking_dir(ota_dir / "bundles" / "0.14.0")));
    // symlink_status looks at the link itself; plain exists() follows it and would also say false
    // for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ota_dir / "bundles" / "link")));
    EXPECT_TRUE(fs::exists(dir.path() / "outside" / "keep"));  // the link went, not its target
    EXPECT_TRUE(fs::exists(ota_dir / "bundles" / "stray-file"));
}

TEST(SaveAndPrune, KeepsActiveAndStaged) {
    TempDir dir;
    const fs::path ota_dir = dir.path() / "ota";
    for (const char* v : {"0.13.0", "0.13.1", "0.12.9"}) write_text(ota_dir / "bundles" / v / "index.html", "x");
    auto ota = restore_state_in(make_context("key"), ota_dir);
    // Set in memory only, with no state.json written, so pruning has to go by the object's state.
    // 0.12.9 is in neither field and goes.
    ota->state.active = "0.13.0";
    ota->state.staged = "0.13.1";
    prune_bundles(*ota);
    EXPECT_TRUE(fs::exists(ota_dir / "bundles" / "0.13.0"));
    EXPECT_TRUE(fs::exists(ota_dir / "bundles" / "0.13.1"));
    EXPECT_FALSE(fs::exists(ota_dir / "bundles" / "0.12.9"));
}

TEST(SaveAndPrune, WaitsWhileAFetchHoldsTheBundlesDirectory) {
    // A fetch holds the bundles directory from unpacking until its version is recorded as
    // staged; a prune (from a confirmation) in between would delete the new bundle.
    TempDir dir;
    auto ota = restore_state_in(make_context("key"), dir.path() / "ota");
    write_text(ota->bundle_dir("0.13.0") / "index.html", "x");
    // Taken before the thread starts, so prune_bundles cannot get in first.
    std::unique_lock fetching(ota->bundles_mutex);
    std::thread confirm([&] { prune_bundles(*ota); });
    // Gives the thread time to reach the lock. If it is slower, the test still passes; it just
    // proves less.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(ota->bundle_dir("0.13.0")));
    {
        // state_mutex is taken inside bundles_mutex. Code that needs both must keep to one order
        // or risk a deadlock; here that is bundles first.
        std::lock_guard guard(ota->state_mutex);
        ota->state.staged = "0.13.0";
    }
    fetching.unlock();
    confirm.join();
    // Holds only if prune_bundles reads staged after it has bundles_mutex; a copy taken before
    // waiting would still say none and the bundle would be deleted.
    EXPECT_TRUE(fs::exists(ota->bundle_dir("0.13.0")));
}

TEST(SaveAndPrune, FailuresAreSilent) {
    TempDir dir;
    write_text(dir.path() / "blocker", "a file where the directory should be");
    // A regular file in the path makes creating and listing fail for any user, root included,
    // which permission bits would not.
    auto ota = restore_state_in(make_context("key"), dir.path() / "blocker" / "ota");
    save_state(*ota);    // cannot create the directory
    prune_bundles(*ota); // cannot list bundles
    EXPECT_EQ(read_text(dir.path() / "blocker"), "a file where the directory should be");
}

TEST(UpdaterLock, OnlyOneHolderAtATimeAndNobodyIsKeptOutWhenItCannotBeMade) {
    TempDir dir;
    {
        // Both holders are in one process, so the lock must belong to the open file, not to the
        // process. The braces end both before the next check.
        auto first = UpdaterLock::acquire(dir.path() / "ota");
        EXPECT_FALSE(first.busy());
        // Another holder (here a second open of the lock file, as a later start would make).
        auto second = UpdaterLock::acquire(dir.path() / "ota");
        EXPECT_TRUE(second.busy());
    }
    EXPECT_FALSE(UpdaterLock::acquire(dir.path() / "ota").busy()) << "the lock ends with its holder";

    write_text(dir.path() / "blocker", "a file where the directory should be");
    // No lock file can be made below a regular file; the answer must then be not busy, so that an
    // unusable directory doesn't keep the caller out.
    EXPECT_FALSE(UpdaterLock::acquire(dir.path() / "blocker" / "ota").busy());
}

}  // namespace
}  // namespace vesko::ota
