// The settings-store plugin: key-value JSON files in the application's configuration
// folder (the page keeps its preferences in "settings.json").
//
// Every operation runs on the store's own worker thread, in the order the page called
// them, so file work never blocks the UI thread. A change is written to the file at once
// (temporary file, then rename), so nothing is lost when the program ends.
#pragma once

#include "shell/reply.hpp"

#include "error.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace corvane::shell {

class StoreService {
 public:
  explicit StoreService(std::filesystem::path folder);
  ~StoreService();
  StoreService(const StoreService&) = delete;
  StoreService& operator=(const StoreService&) = delete;

  // The operation names, without the "plugin:store|" prefix.
  static bool is_operation(std::string_view op);
  // Queues one operation; its answer goes to `reply`. Arguments: {"path": file name,
  // "key": ..., "value": ...} as the operation needs.
  void call(std::string op, nlohmann::ordered_json args, Reply reply);

  // Runs one operation on the calling thread and returns its answer (or the failure
  // text). The worker runs every call() through it; outside the worker, only code that
  // never uses call() may use it (the store's unit tests).
  Result<nlohmann::ordered_json> execute(const std::string& op, const nlohmann::ordered_json& args);

 private:
  struct Store {
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
  };
  nlohmann::ordered_json run(const std::string& op, const nlohmann::ordered_json& args);  // worker; throws std::runtime_error
  Store& loaded(const std::string& name);
  void reload(const std::string& name);
  void save(const std::string& name);
  void worker();

  std::filesystem::path folder_;
  std::map<std::string, Store> stores_;  // worker thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace corvane::shell
