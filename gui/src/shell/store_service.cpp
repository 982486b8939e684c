/*
 * Runs the page's store operations against JSON files that are held in memory once loaded. call()
 * wraps an operation and its reply in a job; the single worker thread takes jobs from the front of
 * the queue, and execute() turns whatever run() throws into a failure answer. The mutex guards
 * only the queue and the stop flag. The loaded stores have no lock, because one thread alone may
 * touch them.
 */
#include "shell/store_service.hpp"

#include "platform/files.hpp"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

namespace corvane::shell {

namespace {

// Each name here has its own branch in run(). A new operation needs both: without the entry
// is_operation() denies it, without the branch it ends in the unknown-operation error.
constexpr std::array kOperations = {"clear", "delete", "entries", "get", "get_store", "has", "keys",
                                    "length", "load", "reload", "reset", "save", "set", "values"};

// A store is a plain file name in the configuration folder: no folders, no hidden files
// (the window-geometry file lives there too), and always JSON.
std::string store_name(const nlohmann::ordered_json& args) {
  auto it = args.find("path");
  if (it == args.end() || !it->is_string()) throw std::runtime_error("store operation needs a `path` string");
  auto name = it->get<std::string>();
  // ".json" alone is five characters, so "a.json" is the shortest kind of name accepted. With "/"
  // outside the permitted characters, the joined path stays directly inside the folder.
  bool plain = !name.empty() && name.front() != '.' && name.size() > 5 && name.ends_with(".json");
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_'))
      plain = false;
  }
  if (!plain) throw std::runtime_error(fmt::format("invalid store path `{}`", name));
  return name;
}

std::string key_of(const nlohmann::ordered_json& args) {
  auto it = args.find("key");
  if (it == args.end() || !it->is_string()) throw std::runtime_error("store operation needs a `key` string");
  return it->get<std::string>();
}

}  // namespace

StoreService::StoreService(std::filesystem::path folder) : folder_(std::move(folder)) {
  // Started in the body, once all members exist, since the worker uses the mutex, the queue and
  // the flag immediately.
  thread_ = std::thread([this] { worker(); });
}

StoreService::~StoreService() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the change cannot fall between the worker's test of the flag and its
    // going to sleep, which would lose the wake-up and hang the join.
    stop_ = true;
  }
  wake_.notify_all();
  // The worker leaves only when the queue is empty, so this waits until operations already queued
  // have run and been answered.
  thread_.join();
}

bool StoreService::is_operation(std::string_view op) {
  for (auto o : kOperations)
    if (op == o) return true;
  return false;
}

void StoreService::call(std::string op, nlohmann::ordered_json args, Reply reply) {
  {
    std::lock_guard lock(mutex_);
    // The job owns the name, arguments and reply, because call() has returned by the time it runs.
    jobs_.push_back([this, op = std::move(op), args = std::move(args), reply = std::move(reply)] {
      auto answer = execute(op, args);
      if (answer.ok()) reply.ok(std::move(answer).value());
      else reply.fail(answer.error().message());
    });
  }
  wake_.notify_one();
}

Result<nlohmann::ordered_json> StoreService::execute(const std::string& op, const nlohmann::ordered_json& args) {
  try {
    return run(op, args);
  } catch (const std::exception& e) {
    // An exception that left the worker's thread function would end the whole program.
    return Error(e.what());
  }
}

void StoreService::worker() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stop requested and nothing left to do
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run with the lock released, so call() can queue more work during slow file access.
    job();
  }
}

void StoreService::reload(const std::string& name) {
  const auto path = folder_ / name;
  Store store;
  if (platform::path_exists(path)) {
    auto text = platform::read_file(path);
    if (!text) throw std::runtime_error(fmt::format("cannot read store {}: {}", path.string(), text.error().message()));
    auto parsed = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
    // An unreadable file is left as it is, and the store stays unloaded: nothing is lost.
    if (!parsed.is_object()) throw std::runtime_error(fmt::format("store {} is not a JSON object", path.string()));
    store.data = std::move(parsed);
  }
  // Reached only after a complete read and parse: a failed reload keeps the data loaded earlier. A
  // missing file arrives here as an empty object.
  stores_.insert_or_assign(name, std::move(store));
}

StoreService::Store& StoreService::loaded(const std::string& name) {
  auto it = stores_.find(name);
  if (it != stores_.end()) return it->second;
  reload(name);
  return stores_.at(name);
}

void StoreService::save(const std::string& name) {
  const auto& store = loaded(name);
  const auto path = folder_ / name;
  if (auto made = platform::create_directories(folder_); !made) {
    throw std::runtime_error(fmt::format("cannot write store {}: {}", path.string(), made.error().message()));
  }
  auto tmp = path;
  tmp += ".tmp";
  // Invalid UTF-8 in a string is written as the replacement character; the default handler would
  // throw and the save would fail.
  const auto text = store.data.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto written = platform::replace_file(path, tmp, text); !written) {
    throw std::runtime_error(fmt::format("cannot write store {}: {}", path.string(), written.error().message()));
  }
}

nlohmann::ordered_json StoreService::run(const std::string& op, const nlohmann::ordered_json& args) {
  const auto name = store_name(args);
  if (op == "load") {
    loaded(name);
    return name;
  }
  // Answered before loaded() is called, so asking whether a store is loaded never loads it.
  if (op == "get_store") return stores_.contains(name) ? nlohmann::ordered_json(name) : nlohmann::ordered_json(nullptr);
  if (op == "reload") {
    reload(name);
    return nullptr;
  }
  // A map reference stays valid while other stores are added, and save() finds this same entry, so
  // it writes the changes made through `data`.
  auto& data = loaded(name).data;
  if (op == "get") {
    auto it = data.find(key_of(args));
    // A missing key and a stored null both answer null; "has" tells them apart.
    return it == data.end() ? nlohmann::ordered_json(nullptr) : *it;
  }
  if (op == "has") return data.contains(key_of(args));
  if (op == "keys" || op == "values" || op == "entries") {
    auto out = nlohmann::ordered_json::array();
    // Ordered JSON keeps insertion order: {"b":1,"a":2} gives the keys ["b","a"] and the entries
    // [["b",1],["a",2]].
    for (auto& [k, v] : data.items()) {
      if (op == "keys") out.push_back(k);
      else if (op == "values") out.push_back(v);
      else out.push_back(nlohmann::ordered_json::array({k, v}));
    }
    return out;
  }
  if (op == "length") return data.size();
  if (op == "set") {
    auto it = args.find("value");
    data[key_of(args)] = it == args.end() ? nlohmann::ordered_json(nullptr) : *it;
    save(name);
    return nullptr;
  }
  if (op == "delete") {
    // Deleting an absent key answers false and leaves the file untouched.
    bool removed = data.erase(key_of(args)) > 0;
    if (removed) save(name);
    return removed;
  }
  if (op == "clear" || op == "reset") {
    data = nlohmann::ordered_json::object();
    save(name);
    return nullptr;
  }
  if (op == "save") {
    save(name);
    return nullptr;
  }
  throw std::runtime_error(fmt::format("unknown store operation `{}`", op));
}

}  // namespace corvane::shell
