// Test programs share one QApplication on the offscreen platform, so widgets can be shown,
// painted and driven with synthetic events without a display. It is the app's own application
// class, so a fault escaping an event handler takes the same road as in the app.
#include "Shell/plexa_application.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace {

// Each test program gets a temporary folder of its own, inherited by the engines it starts: the
// progress files of an import or an export live there, and programs run side by side must not
// read, or clear, each other's.
std::string useOwnTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/plexa-app-tests-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  ::setenv("TMPDIR", pattern.c_str(), 1);
  // The private temporary folder and the caches of the engines it starts are within it too, never
  // the runtime folder or the cache of the account running the tests.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("PLEXA_PRIVATE_TEMP");
  ::setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
  return pattern;
}

// Each test gets an empty data folder of its own for the app's remembered choices (the folder
// last exported into, which the Checks page judges; the window's place): a choice left by another
// test, by a test program run beside it or by the account's own app never steers what a test sees.
class OwnDataFolderPerTest : public ::testing::EmptyTestEventListener {
public:
  explicit OwnDataFolderPerTest(std::string base) : base_(std::move(base)) {}
  void OnTestStart(const ::testing::TestInfo&) override {
    std::string pattern = base_ + "/data-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  }

private:
  std::string base_;
};

// Set for the programs a test starts of this one: such a run acts on the data folder that test gave it.
constexpr const char* kStartedByATest = "PLEXA_APP_TEST_STARTED_BY_A_TEST";

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("LC_ALL", "C", 1);
  std::setlocale(LC_ALL, "C");
  const bool startedByATest = std::getenv(kStartedByATest) != nullptr;
  const std::string temp = useOwnTempFolder();
  // The app data is the program's own, never the account's, unless a test of this program gave
  // this run a data folder.
  if (!temp.empty() && !startedByATest) ::setenv("XDG_DATA_HOME", (temp + "/data").c_str(), 1);
  ::setenv(kStartedByATest, "1", 1);
  // The engines the tests start, which inherit this environment, hash new passwords cheaply (a
  // release engine ignores it), as those the engine kit starts do.
  ::setenv("QUORVEX_TEST_PBKDF2_ITERATIONS", "1000", 0);
  ::testing::InitGoogleTest(&argc, argv);
  if (!temp.empty() && !startedByATest)
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnDataFolderPerTest(temp));
  int code = 0;
  {
    plexa::shell::PlexaApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    code = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  if (!temp.empty()) std::filesystem::remove_all(temp, ignored);
  return code;
}
