// The fixture of the tests of one settings file of records (hosts.toml,
// snippets.toml), and saves from several threads at once.
#pragma once

#include "config/temp_env.hpp"
#include "error.hpp"

#include <fmt/format.h>

#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// Calls `save(thread, i)` for i from 0 to each - 1 on every one of `threads` threads,
// all at once; every call must succeed.
inline void save_from_threads(int threads, int each, const std::function<Status(int thread, int i)>& save) {
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([t, each, &save] {
      for (int i = 0; i < each; ++i) {
        Status s = save(t, i);
        EXPECT_TRUE(s.ok()) << fmt::format("{:#}", s.error());
      }
    });
  }
  for (auto& th : running) th.join();
}

// A fresh settings folder; the file, the temporary file a save writes beside it, a
// load and a save that must succeed, and the checks of saves and updates both files share.
template <class Record, Result<std::vector<Record>> (*Load)(), Status (*Save)(std::span<const Record>)>
class SettingsFileTest : public ::testing::Test {
 protected:
  explicit SettingsFileTest(std::string file_name) : file_name_(std::move(file_name)) {}
  fs::path file() const { return env.settings() / file_name_; }
  fs::path tmp() const { return env.settings() / (file_name_ + ".tmp"); }

  std::vector<Record> load_ok() {
    auto records = Load();
    EXPECT_TRUE(records.ok()) << fmt::format("{:#}", records.error());
    return records.ok() ? *records : std::vector<Record>{};
  }
  void save_ok(const std::vector<Record>& records) {
    auto saved = Save(records);
    ASSERT_TRUE(saved.ok()) << fmt::format("{:#}", saved.error());
  }

  // Each way a save of `next` fails says where it failed, with the cause, and leaves
  // the file `kept` was saved in as it was: no settings folder can be made (a file
  // stands in its way), the temporary file cannot be written, the rename fails (the
  // target is a folder that is not empty).
  void check_save_failures(const std::vector<Record>& kept, const std::vector<Record>& next) {
    write_file(env.settings(), "not a folder");
    auto saved = Save(next);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), "Failed to create directory " + env.settings().string());
    EXPECT_EQ(saved.error().causes().size(), 1u);
    fs::remove(env.settings());

    save_ok(kept);
    const std::string previous = read_file(file());
    fs::create_directories(tmp() / "blocker");
    saved = Save(next);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), "Failed to write " + tmp().string());
    EXPECT_EQ(read_file(file()), previous);
    fs::remove_all(tmp());

    fs::remove(file());
    fs::create_directories(file() / "blocker");
    saved = Save(next);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), "Failed to rename " + tmp().string() + " to " + file().string());
    EXPECT_EQ(saved.error().causes().size(), 1u);
    EXPECT_FALSE(fs::exists(tmp()));
    EXPECT_TRUE(fs::is_directory(file() / "blocker"));
  }

  // Updates from `threads` threads at once, each adding `each` records (`make(thread, i)`)
  // under the file's lock: every update succeeds and none is lost.
  using Update = Status (*)(const std::function<Status(std::vector<Record>&)>&);
  void check_updates_keep_every_change(Update update, int threads, int each,
                                       const std::function<Record(int thread, int i)>& make) {
    save_from_threads(threads, each, [&](int t, int i) {
      return update([&](std::vector<Record>& records) {
        records.push_back(make(t, i));
        return Status{};
      });
    });
    EXPECT_EQ(load_ok().size(), static_cast<std::size_t>(threads * each));
  }

  SettingsEnv env;

 private:
  std::string file_name_;
};

}  // namespace corvane::testing
