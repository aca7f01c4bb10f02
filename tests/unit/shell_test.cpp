// The "Open with" entry, the help command and the About box's logic.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "base/Branding.h"
#include "platform/DesktopEntry.h"
#include "platform/ProgramPath.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/TempDir.h"
#include "workspace/About.h"
#include "workspace/HelpLocation.h"
#include "workspace/MainForm.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& p, const std::string& text, bool executable = false) {
  std::ofstream(p, std::ios::binary) << text;
  if (executable) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

// key -> value of the entry's lines; the group header under "".
std::map<std::string, std::string> EntryKeys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos)
      keys[""] += line;
    else
      keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

// ---- the entry's text ----

TEST(DesktopEntry, ExecArgumentQuotesAndEscapes) {
  struct Case {
    const char* Path;
    const char* InFile;
  };
  // A launcher first undoes the string escapes (\\ -> \), then the quoting
  // (\" \` \$ \\ -> the character), then %% -> %.
  const Case cases[] = {
      {"/usr/bin/quenfit", R"("/usr/bin/quenfit")"},
      {"/home/me/My Tools/quenfit", R"("/home/me/My Tools/quenfit")"},
      {R"(/opt/say "hi"/quenfit)", R"("/opt/say \\"hi\\"/quenfit")"},
      {"/opt/$HOME/quenfit", R"("/opt/\\$HOME/quenfit")"},
      {"/opt/`id`/quenfit", R"("/opt/\\`id\\`/quenfit")"},
      {R"(/opt/back\slash/quenfit)", R"("/opt/back\\\\slash/quenfit")"},
      {"/opt/100%/quenfit", R"("/opt/100%%/quenfit")"},
      {"/opt/it's; a & b/quenfit", R"("/opt/it's; a & b/quenfit")"},
      {"/opt/tab\there/quenfit", R"("/opt/tab\there/quenfit")"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::DesktopExecArgument(c.Path), c.InFile) << c.Path;
}

TEST(DesktopEntry, TextNamesTheProgramForExeFilesOnly) {
  const std::string text = plat::OpenWithEntryText("/home/me/My Tools/quenfit");
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  auto keys = EntryKeys(text);
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "Quenfit");
  EXPECT_EQ(keys["Icon"], "org.example.Quenfit");
  EXPECT_EQ(keys["Exec"], R"("/home/me/My Tools/quenfit" %f)");
  EXPECT_EQ(keys["MimeType"],
            "application/x-ms-dos-executable;application/vnd.microsoft.portable-executable;application/x-msdownload;");
  EXPECT_EQ(keys["NoDisplay"], "true");
}

// Debian's validator accepts the entry as written, whatever the program's path.
TEST(DesktopEntry, PassesTheDesktopFileValidator) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no desktop-file-validate on this system";
  TempDir dir;
  const std::string paths[] = {"/usr/bin/quenfit", R"(/opt/My "Tools" $HOME `id` back\slash 100%/quenfit)",
                               "/opt/tab\there/quenfit"};
  for (const std::string& program : paths) {
    ASSERT_TRUE(plat::WriteOpenWithEntry(dir.Path(), program));
    const std::string entry = (fs::path(dir.Path()) / plat::kOpenWithEntryFileName).string();
    const std::string log = dir.File("validate.log");
    const int rc = std::system(("desktop-file-validate '" + entry + "' >'" + log + "' 2>&1").c_str());
    EXPECT_EQ(rc, 0) << program << ":\n" << ReadAll(log);
    EXPECT_EQ(ReadAll(log), "") << program;
  }
}

// The real launcher of the desktop reads the entry and starts the program at
// a path with every troublesome character, handing over the file unchanged.
// (No % here: GLib looks for the program before it undoes %%, so it never
// finds one with a % in its path; the text table above covers %.)
TEST(DesktopEntry, LauncherStartsTheRightProgramWithTheFile) {
  if (std::system("command -v gio >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gio on this system";
  TempDir dir;
  const fs::path weird = fs::path(dir.Path()) / R"(My "Tools" $HOME `id` back\slash it's; a & b)";
  fs::create_directories(weird);
  // The program writes its arguments into a pipe: reading it waits for them.
  const fs::path out = fs::path(dir.Path()) / "args.pipe";
  ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  const fs::path program = weird / "fake quenfit";
  WriteText(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + out.string() + "'\n", true);
  const fs::path target = fs::path(dir.Path()) / "my program.exe";
  WriteText(target, "MZ");
  const fs::path apps = fs::path(dir.Path()) / "apps";
  ASSERT_TRUE(plat::WriteOpenWithEntry(apps.string(), program.string()));

  const std::string cmd =
      "gio launch '" + (apps / plat::kOpenWithEntryFileName).string() + "' '" + target.string() + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadAll(out), program.string() + "\n" + target.string() + "\n");
}

// ---- writing the entry ----

TEST(DesktopEntry, SecondRunLeavesOneEntryWithTheNewestPath) {
  TempDir dir;
  const fs::path apps = fs::path(dir.Path()) / "share" / "applications";  // missing: made on the way
  ASSERT_TRUE(plat::WriteOpenWithEntry(apps.string(), "/old place/quenfit"));
  ASSERT_TRUE(plat::WriteOpenWithEntry(apps.string(), "/new place/quenfit"));
  EXPECT_EQ(FolderNames(apps), std::vector<std::string>{plat::kOpenWithEntryFileName});
  EXPECT_EQ(ReadAll(apps / plat::kOpenWithEntryFileName), plat::OpenWithEntryText("/new place/quenfit"));
}

TEST(DesktopEntry, UserApplicationsFolder) {
  struct Case {
    std::optional<std::string> DataHome, Home;
    std::string Folder;
  };
  const Case cases[] = {
      {"/data", "/home/me", "/data/applications"},
      {std::nullopt, "/home/me", "/home/me/.local/share/applications"},
      {"", "/home/me", "/home/me/.local/share/applications"},
      {"relative/data", "/home/me", "/home/me/.local/share/applications"},  // relative paths are ignored
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv data("XDG_DATA_HOME", c.DataHome);
    ScopedEnv home("HOME", c.Home);
    EXPECT_EQ(plat::UserApplicationsFolder(), c.Folder) << c.DataHome.value_or("(unset)");
  }
}

// The command itself: the running program's path goes into the user's folder.
TEST(AddToExplorer, WritesTheRunningProgram) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.Path());
  ScopedEnv path("PATH", dir.Path());  // no refresh tool here
  FakeWindow win;
  TfrmMain frm(win);
  frm.Execute(actAddToExplorer);
  const fs::path entry = fs::path(dir.Path()) / "applications" / plat::kOpenWithEntryFileName;
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_EQ(ReadAll(entry), plat::OpenWithEntryText(plat::ProgramPath()));
  ASSERT_EQ(win.Messages.size(), 1u);
  EXPECT_EQ(win.Messages[0].Kind, "info");
}

// Tests run as root, so the folder is made unwritable by being a file.
TEST(AddToExplorer, UnwritableFolderChangesNothingAndShowsNothing) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.Path());
  const fs::path apps = fs::path(dir.Path()) / "applications";
  WriteText(apps, "not a folder");
  FakeWindow win;
  TfrmMain frm(win);
  frm.Execute(actAddToExplorer);
  EXPECT_TRUE(fs::is_regular_file(apps));
  EXPECT_EQ(ReadAll(apps), "not a folder");
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"applications"});
  EXPECT_TRUE(win.Messages.empty());
  EXPECT_FALSE(plat::RegisterOpenWith("/usr/bin/quenfit"));
}

TEST(AddToExplorer, RefreshesTheDesktopDatabaseWhenTheToolExists) {
  TempDir dir;
  const fs::path bin = fs::path(dir.Path()) / "bin";
  fs::create_directories(bin);
  const fs::path log = fs::path(dir.Path()) / "refresh.log";
  WriteText(bin / "update-desktop-database", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n", true);
  ScopedEnv data("XDG_DATA_HOME", dir.Path() + "/data");
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  ASSERT_TRUE(plat::RegisterOpenWith("/usr/bin/quenfit"));
  EXPECT_EQ(ReadAll(log), "-q\n" + dir.Path() + "/data/applications\n");
}

// ---- help ----

TEST(ProgramPath, IsThisProgramAndItsFolder) {
  const std::string self = plat::ProgramPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), '/');
  EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe"));
  EXPECT_EQ(plat::ProgramFolder(), fs::path(self).parent_path().string());
  EXPECT_EQ(plat::FolderOf("/quenfit"), "/");
  EXPECT_EQ(plat::FolderOf("quenfit"), "");
}

TEST(Help, FindsTheDocumentBesideTheProgramFromAnyFolder) {
  TempDir elsewhere;
  ScopedCwd cwd(elsewhere.Path());
  FakeWindow win;
  TfrmMain frm(win);
  frm.FormCreate();
  frm.Execute(actHelp);
  const std::string expected = plat::ProgramFolder() + "/Quenfit.html";
  EXPECT_EQ(frm.HelpFile(), expected);
  EXPECT_EQ(win.HelpShown, std::vector<std::string>{expected});
  // The build puts the document beside the test programs as beside quenfit.
  EXPECT_TRUE(fs::is_regular_file(frm.HelpFile()));
  EXPECT_TRUE(win.Messages.empty());
}

// The document explains every command of the window with its shortcut, and
// the command-line tool's commands and exit statuses.
TEST(Help, DocumentBesideTheProgramElseInTheInstalledDataFolder) {
  TempDir dir;
  const fs::path bin = fs::path(dir.Path()) / "bin";
  const fs::path data = (bin / QUENFIT_INSTALLED_HELP_DIR).lexically_normal();
  fs::create_directories(bin);
  fs::create_directories(data);
  const std::string beside = (bin / "Quenfit.html").string(), installed = (data / "Quenfit.html").string();
  // Neither there: the path beside the program, for the report.
  EXPECT_EQ(HelpDocumentPath(bin.string()), beside);
  WriteText(installed, "<html></html>");
  EXPECT_EQ(HelpDocumentPath(bin.string()), installed);
  EXPECT_EQ(HelpDocumentPath(bin.string() + "/"), installed);
  WriteText(beside, "<html></html>");
  EXPECT_EQ(HelpDocumentPath(bin.string()), beside);
  // A folder of that name is no document.
  fs::remove(beside);
  fs::remove(installed);
  fs::create_directory(installed);
  EXPECT_EQ(HelpDocumentPath(bin.string()), beside);
}

// Every picture the document shows is beside it, in the source tree and in the
// copy the build makes for the programs.
TEST(Help, DocumentsPicturesAreBesideIt) {
  const std::string doc = ReadAll(fs::path(QUENFIT_SOURCE_DIR) / "help" / "Quenfit.html");
  int pictures = 0;
  for (std::size_t at = 0; (at = doc.find("<img src=\"", at)) != std::string::npos; ++pictures) {
    at += 10;
    const std::string src = doc.substr(at, doc.find('"', at) - at);
    EXPECT_TRUE(fs::is_regular_file(fs::path(QUENFIT_SOURCE_DIR) / "help" / src)) << src;
    EXPECT_TRUE(fs::is_regular_file(fs::path(plat::ProgramFolder()) / src)) << src;
  }
  EXPECT_GE(pictures, 5) << "the main window, its three views and the dialogs";
}

TEST(Help, DocumentCoversEveryCommand) {
  std::string doc = ReadAll(fs::path(QUENFIT_SOURCE_DIR) / "help" / "Quenfit.html");
  ASSERT_FALSE(doc.empty());
  for (std::size_t at; (at = doc.find("&amp;")) != std::string::npos;) doc.replace(at, 5, "&");
  for (std::size_t at; (at = doc.find("&gt;")) != std::string::npos;) doc.replace(at, 4, ">");
  FakeWindow win;
  TfrmMain frm(win);
  for (const TAction& a : frm.Actions()) {
    std::string caption;  // as the menu shows it: "&&" is "&", a lone "&" marks the accelerator
    for (std::size_t i = 0; i < a.Caption.size(); ++i) {
      if (a.Caption[i] == '&' && i + 1 < a.Caption.size() && a.Caption[i + 1] == '&') {
        ++i;
      } else if (a.Caption[i] == '&') {
        continue;
      }
      caption += a.Caption[i];
    }
    EXPECT_NE(doc.find(caption), std::string::npos) << a.Name;
    for (const std::string& key : {a.ShortCut, a.SecondaryShortCut}) {
      if (key.empty()) continue;
      EXPECT_NE(doc.find("<kbd>" + key + "</kbd>"), std::string::npos) << a.Name << " " << key;
    }
  }
  for (const char* text :
       {"Copy Value", "Copy Value as Decimal", "quenfit-cli headers", "quenfit-cli sections",
        "quenfit-cli listing FILE... [--format=FORMAT] [--html] [--full] [--from ADDR] [--to ADDR] [-o OUT]",
        "--format=json", "quenfit-cli listing --help", "quenfit-cli asm [--full] ADDR LINE",
        "quenfit-cli patch [--full] FILE ADDR LINE", "quenfit-cli upload FILE DEVICE-PATH", "<td>0</td>", "<td>1</td>",
        "<td>2</td>", "<td>3</td>", "application/x-ms-dos-executable", brand::kWebAddress})
    EXPECT_NE(doc.find(text), std::string::npos) << text;
}

// ---- About box ----

TEST(About, TextsLinkAndSharedUnderline) {
  FakeWindow win;
  TfrmMain frm(win);
  TfrmAbout about(win);
  frm.AttachDialogs(&about, nullptr, nullptr);
  frm.FormCreate();
  frm.FormShow("");
  EXPECT_EQ(about.Caption, "About Quenfit");
  EXPECT_EQ(about.lbl1, "Quenfit BETA 0.4");
  EXPECT_EQ(about.lbl2, "Windows CE ARM Disassembler");
  EXPECT_FALSE(about.lbl5.empty());
  EXPECT_FALSE(about.lbl6.empty());
  EXPECT_EQ(about.lbl10, "If you find this software useful  ");
  EXPECT_EQ(about.lbl11, "PLEASE DONATE");
  EXPECT_EQ(about.lbl12, "https://quenfit.example.org/");

  about.lbl11Click();
  EXPECT_EQ(win.UrlsOpened, std::vector<std::string>{"https://quenfit.example.org/"});

  EXPECT_FALSE(about.LinksUnderlined);
  about.lbl11MouseEnter();
  EXPECT_TRUE(about.LinksUnderlined);
  about.lbl11MouseLeave();
  EXPECT_FALSE(about.LinksUnderlined);
  about.lbl11MouseEnter();
  about.btnOkClick();  // closed with Enter while hovering: no stale underline next time
  EXPECT_FALSE(about.LinksUnderlined);

  frm.Execute(actAbout);
  EXPECT_EQ(win.AboutShows, 1);
}
