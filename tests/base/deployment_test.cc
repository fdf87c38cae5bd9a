// What the installed server rests on: where an installed binary finds its
// files, the readiness it tells the service manager, and the registry
// behind /metrics.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "config.h"
#include "install_layout.h"
#include "install_places.h"
#include "metrics.h"
#include "scratch_folder.h"
#include "service_notify.h"

namespace {

// Sets (or, with null, unsets) an environment variable for one scope.
class scoped_env {
 public:
  scoped_env(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~scoped_env() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(InstallPlaces, AnInstalledBinaryFindsItsShareFolderAndTheSettingsWin) {
  std::string root = testing_support::make_scratch_folder("install");
  std::string bin = root + "/usr/bin";
  std::string share = root + "/usr/bin/" ANTICHESS_SHARE_FROM_BIN;
  ASSERT_EQ(std::system(("mkdir -p '" + bin + "' '" + share + "/assets'").c_str()), 0);
  scoped_env no_assets("ANTICHESS_ASSET_DIR", nullptr);
  scoped_env no_data("ANTICHESS_DATA_DIR", nullptr);

  install_places installed = install_places_for(bin + "/antichess");
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.assets, root + "/usr/share/antichess/assets");
  EXPECT_EQ(installed.data, ANTICHESS_STATE_DIR);

  // Beside no installed share folder (the build folder): the build's
  // assets and the working directory.
  for (const std::string& exe : {root + "/build/antichess", std::string("antichess")}) {
    install_places built = install_places_for(exe);
    EXPECT_FALSE(built.installed) << exe;
    EXPECT_EQ(built.assets, ANTICHESS_ASSET_DIR) << exe;
    EXPECT_EQ(built.data, "") << exe;
  }

  // The settings say otherwise for either.
  scoped_env assets("ANTICHESS_ASSET_DIR", "/srv/assets");
  scoped_env data("ANTICHESS_DATA_DIR", "/srv/data");
  for (const std::string& exe : {bin + "/antichess", root + "/build/antichess"}) {
    install_places set = install_places_for(exe);
    EXPECT_EQ(set.assets, "/srv/assets") << exe;
    EXPECT_EQ(set.data, "/srv/data") << exe;
  }
  testing_support::remove_folder(root);
}

// A notify socket as the service manager has it: a path, or a name in the
// abstract namespace.
TEST(ServiceNotify, TheStateReachesTheManagersSocketAndNothingWithoutOne) {
  std::string folder = testing_support::make_scratch_folder("notify");
  std::string path = folder + "/notify";
  std::string abstract_name = "antichess-test-" + std::to_string(::getpid());
  for (const std::string& address : {path, "@" + abstract_name}) {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, address.data(), address.size());
    if (address[0] == '@') a.sun_path[0] = '\0';
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                            address.size())),
              0)
        << address;
    scoped_env socket_env("NOTIFY_SOCKET", address.c_str());
    EXPECT_TRUE(notify_service("READY=1\nSTATUS=ready"));
    char got[64] = {};
    ssize_t n = ::recv(fd, got, sizeof got - 1, MSG_DONTWAIT);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0),
              "READY=1\nSTATUS=ready")
        << address;
    ::close(fd);
  }
  // No manager, or a socket that is gone: nothing sent, nothing waits.
  {
    scoped_env none("NOTIFY_SOCKET", nullptr);
    EXPECT_FALSE(notify_service("READY=1"));
  }
  scoped_env gone("NOTIFY_SOCKET", (folder + "/gone").c_str());
  EXPECT_FALSE(notify_service("READY=1"));
  testing_support::remove_folder(folder);
}

TEST(Metrics, HistogramsAreCumulativeAndEveryDeclaredSeriesIsWritten) {
  metrics::reset();
  std::string before = metrics::text();
  // Declared series are written at zero before their first event.
  for (const char* line :
       {"# TYPE antichess_refusals_total counter\n",
        "antichess_refusals_total{reason=\"unkept\"} 0\n",
        "# TYPE antichess_request_duration_seconds histogram\n",
        "antichess_request_duration_seconds_bucket{kind=\"action\",le=\"+Inf\"} 0\n",
        "antichess_journal_round_seconds_count 0\n"})
    EXPECT_NE(before.find(line), std::string::npos) << line;
  for (double s : {0.0004, 0.003, 0.003, 0.7, 99.0})
    metrics::observe("antichess_request_duration_seconds", "kind=\"page\"", s);
  metrics::count("antichess_refusals_total", "reason=\"full\"", 2);
  std::string after = metrics::text();
  const char* prefix = "antichess_request_duration_seconds_bucket{kind=\"page\",le=\"";
  struct {
    const char* bound;
    int count;
  } buckets[] = {{"0.001", 1}, {"0.0025", 1}, {"0.005", 3}, {"0.5", 3},
                 {"1", 4},     {"30", 4},     {"+Inf", 5}};
  for (const auto& b : buckets)
    EXPECT_NE(after.find(std::string(prefix) + b.bound + "\"} " +
                         std::to_string(b.count) + "\n"),
              std::string::npos)
        << b.bound;
  EXPECT_NE(after.find("antichess_request_duration_seconds_sum{kind=\"page\"} 99.7064\n"),
            std::string::npos);
  EXPECT_NE(after.find("antichess_refusals_total{reason=\"full\"} 2\n"),
            std::string::npos);
  EXPECT_EQ(metrics::value("antichess_request_duration_seconds", "kind=\"page\""), 5);
  metrics::reset();
  EXPECT_EQ(metrics::text(), before);
}

}  // namespace
