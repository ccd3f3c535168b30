#include "platform/reach.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs.h"
#include "platform/path.h"
#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kTheirs = 65534;
constexpr Rule kGiven{Owner::anyone, LastLink::follow};
constexpr Rule kFixed{Owner::trusted, LastLink::follow};

// "ok", or the reason and the entry that failed.
template <class T>
std::string outcome(const Reaching<T>& done) {
  return done ? "ok" : describe(done.error()) + " at " + done.error().path;
}

void give_away(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kTheirs, kTheirs), 0); }

// Whose each hop is counts, at any hop, and the hop refused is the one named.
TEST(Reach, AnotherUsersEntryOrLinkIsRefusedAtTheHopItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  test::TempDir dir;
  const std::string d = dir.path(), mine = dir.write("mine", "x"),
                    theirs = dir.write("theirs", "x");
  give_away(theirs);
  fs::create_symlink(theirs, d + "/to_theirs");
  fs::create_symlink(mine, d + "/their_link");
  give_away(d + "/their_link");
  fs::create_symlink("their_link", d + "/to_their_link");
  fs::create_directories(d + "/sub");
  fs::create_symlink(d + "/sub", d + "/their_folder_link");
  give_away(d + "/their_folder_link");
  dir.write("sub/file", "x");
  fs::create_symlink("their_folder_link/file", d + "/through_their_link");
  fs::create_symlink("sub", d + "/my_link");
  fs::create_symlink("my_link/../my_link/file", d + "/my_chain");
  const std::string refused = "owned by another user (uid 65534) at ";
  struct Case {
    std::string name, fixed;
  } cases[] = {
      {"mine", "ok"},
      {"theirs", refused + d + "/theirs"},
      {"to_theirs", refused + d + "/theirs"},
      {"their_link", refused + d + "/their_link"},
      {"to_their_link", refused + d + "/their_link"},
      {"their_folder_link/file", refused + d + "/their_folder_link"},
      {"through_their_link", refused + d + "/their_folder_link"},
      {"my_chain", "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(open_file({}, d + "/" + c.name, O_RDONLY, kFixed)), c.fixed) << c.name;
    EXPECT_EQ(outcome(open_file({}, d + "/" + c.name, O_RDONLY, kGiven)), "ok") << c.name;
  }
  test::ScopedEnv sudo("SUDO_UID", "65534");  // root through sudo, run by that user
  for (const Case& c : cases)
    EXPECT_EQ(outcome(open_file({}, d + "/" + c.name, O_RDONLY, kFixed)), "ok") << c.name;
}

// Where others can write the folder (a 1777 one, another user's, one a shared group may
// write), a link of another user is not followed even for a path the user named, and no file of
// theirs, nor one with a second link, is written; as the kernel's protected_symlinks and
// protected_regular. Our own links are followed, our own files written.
TEST(Reach, InAFolderOthersCanWriteOnlyOurLinksAndFilesAreUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  struct Folder {
    const char* what;
    mode_t mode;
    uid_t owner;
    gid_t group;
  } folders[] = {{"sticky for all", 01777, 0, 0},
                 {"another user's", 0755, kTheirs, kTheirs},
                 {"a shared group's", 0775, 0, kTheirs}};
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.what);
    test::TempDir dir;
    const std::string s = dir.path("s"), precious = dir.write("precious", "root's own");
    fs::create_directories(s);
    ASSERT_EQ(::chown(s.c_str(), f.owner, f.group), 0);
    ASSERT_EQ(::chmod(s.c_str(), f.mode), 0);
    fs::create_symlink(precious, s + "/their_link");
    give_away(s + "/their_link");
    const std::string elsewhere = dir.write("elsewhere", "ours, elsewhere");
    fs::create_symlink(elsewhere, s + "/our_link");
    give_away(dir.write("s/their_file", "theirs"));
    fs::create_hard_link(precious, s + "/two_links");
    dir.write("s/our_file", "ours");
    const std::string their_link = "owned by another user (uid 65534) at " + s + "/their_link";
    struct Case {
      std::string name, read, written;
    } cases[] = {
        {"their_link", their_link, their_link},
        {"our_link", "ok", "ok"},
        {"their_file", "ok", "owned by another user (uid 65534) at " + s + "/their_file"},
        {"two_links", "ok", "it has another link at " + s + "/two_links"},
        {"our_file", "ok", "ok"},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(outcome(open_file({}, s + "/" + c.name, O_RDONLY, kGiven)), c.read) << c.name;
      EXPECT_EQ(outcome(open_or_make({}, s + "/" + c.name, O_WRONLY | O_APPEND, kGiven)), c.written)
          << c.name;
      EXPECT_EQ(outcome(replace_file({}, s + "/" + c.name, "new", kGiven)), c.written) << c.name;
    }
    EXPECT_EQ(test::read_all(precious), "root's own");
    EXPECT_EQ(test::read_all(s + "/their_file"), "theirs");
    EXPECT_EQ(test::read_all(s + "/our_file"), "new");
  }
}

// In a folder of another user nothing is made at a fixed name; under sudo, what is made in the
// invoking user's folder is theirs.
TEST(Reach, FixedNamesAreMadeOnlyInATrustedFolderAndGivenToTheSudoUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  test::TempDir dir;
  const std::string theirs = dir.path("theirs");
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kTheirs, kTheirs), 0);
  const std::string folder_theirs = "its folder is owned by another user (uid 65534) at ";
  const std::string ledger = theirs + "/ledger", manifest = theirs + "/manifest",
                    cache = theirs + "/cache";
  EXPECT_EQ(outcome(open_or_make({}, ledger, O_WRONLY, kFixed)), folder_theirs + ledger);
  EXPECT_EQ(outcome(replace_file({}, manifest, "x", kFixed)), folder_theirs + manifest);
  EXPECT_EQ(outcome(hold_own_folder({}, cache, Missing::make)), folder_theirs + cache);
  EXPECT_TRUE(fs::is_empty(theirs));
  EXPECT_EQ(outcome(open_or_make({}, theirs + "/tee.txt", O_WRONLY, kGiven)), "ok");  // as given

  test::ScopedEnv sudo("SUDO_UID", "65534");
  ASSERT_EQ(outcome(open_or_make({}, ledger, O_WRONLY, kFixed)), "ok");
  ASSERT_EQ(outcome(replace_file({}, manifest, "x", kFixed)), "ok");
  ASSERT_EQ(outcome(hold_own_folder({}, cache, Missing::make)), "ok");
  for (const char* name : {"ledger", "manifest", "cache"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((theirs + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, kTheirs) << name;
    EXPECT_EQ(st.st_gid, kTheirs) << name;
  }
}

// A name that is found by its path once more later (a script the interpreter opens) leads to what
// was looked at only where no one else can put another entry on its way: folders of ours, and
// our entries in a sticky folder of ours.
TEST(Reach, ANameIsSteadyOnlyWhereNoOneElseCanPutAnotherEntryOnItsWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  struct Folder {
    const char* name;
    mode_t mode;
    uid_t owner;
  } folders[] = {
      {"ours", 0755, 0}, {"theirs", 0755, kTheirs}, {"open", 0777, 0}, {"sticky", 01777, 0}};
  for (const Folder& f : folders) {
    const std::string name = f.name;
    dir.write(name + "/sub/file", "x");
    dir.write(name + "/file", "x");
    ASSERT_EQ(::chown(f.name, f.owner, f.owner), 0);
    ASSERT_EQ(::chmod(f.name, f.mode), 0);
  }
  fs::create_symlink("theirs/sub", "into_theirs");
  const struct Case {
    const char* name;
    bool steady;
  } cases[] = {
      {"ours/file", true},        {"ours/sub/file", true},     {"theirs/file", false},
      {"theirs/sub/file", false}, {"open/file", false},        {"sticky/file", true},
      {"sticky/sub/file", true},  {"into_theirs/file", false},
  };
  for (const Case& c : cases) {
    auto place = reach({}, c.name, kFixed);
    ASSERT_TRUE(place && place->found()) << c.name;
    EXPECT_EQ(place->steady, c.steady) << c.name;
  }
}

// Links are followed as the kernel follows them, and no further; a link's target may be
// absolute, relative, or "/".
TEST(Reach, LinksAreFollowedAsTheKernelFollowsThem) {
  test::TempDir dir;
  const std::string d = dir.path();
  dir.write("end", "x");
  fs::create_symlink("end", d + "/l0");
  for (int i = 1; i <= kMaxLinks; ++i)
    fs::create_symlink("l" + std::to_string(i - 1), d + "/l" + std::to_string(i));
  EXPECT_EQ(outcome(open_file({}, d + "/l39", O_RDONLY, kGiven)), "ok");  // 40 links
  EXPECT_EQ(outcome(open_file({}, d + "/l40", O_RDONLY, kGiven)),
            os_error(ELOOP) + " at " + d + "/l0");
  fs::create_symlink("loop", d + "/loop");
  EXPECT_EQ(outcome(hold_own_folder({}, d + "/loop", Missing::make)),
            os_error(ELOOP) + " at " + d + "/loop");
  fs::create_symlink("/", d + "/root");
  auto root = hold_own_folder({}, d + "/root", Missing::leave);
  ASSERT_TRUE(root);
  EXPECT_TRUE(list_directory({*root, "etc"}));
  fs::create_symlink("../" + fs::path(d).filename().string() + "/end", d + "/up_and_back");
  test::ScopedCwd here(d);
  EXPECT_EQ(outcome(open_file({}, "up_and_back", O_RDONLY, kFixed)), "ok");
}

}  // namespace
}  // namespace ravlo::platform
