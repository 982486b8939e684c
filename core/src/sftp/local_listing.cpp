/*
 * Stores entries as offsets into one shared text and sorts them by moving only the offset records.
 * add appends to the text, operator[] cuts views out of it, and sort_from reorders items_ while
 * text_ stays as it is.
 */
#include "sftp/local_listing.hpp"

#include "sftp/entry_order.hpp"

#include <algorithm>
#include <numeric>

namespace corvane {

void LocalListing::add(std::string_view name, std::string_view path, std::uint64_t size, bool is_dir) {
  // The offset must be taken before the appends. Adding name "b" with path "/a/b" to an empty
  // listing records at 0 and sizes 4 and 1, and the text becomes "/a/bb".
  items_.push_back(Item{text_.size(), path.size(), name.size(), size, is_dir});
  text_.append(path);
  text_.append(name);
}

FileEntryView LocalListing::operator[](std::size_t index) const {
  const Item& item = items_[index];
  const std::string_view text(text_);
  return FileEntryView{text.substr(item.at + item.path_size, item.name_size), text.substr(item.at, item.path_size),
                       item.size, item.is_dir};
}

void LocalListing::sort_from(std::size_t first) {
  if (first >= items_.size() || items_.size() - first < 2) return;
  const std::size_t count = items_.size() - first;
  // The lowercased names, one text again, made once.
  std::string keys;
  std::vector<std::size_t> key_end(count);
  for (std::size_t i = 0; i < count; ++i) {
    keys += lowercase_name((*this)[first + i].name);
    key_end[i] = keys.size();
  }
  // Names "B" and "ab" give keys "bab" and ends 1 and 3, so key(1) is "ab". Views are cut only
  // now, because keys could reallocate while it grew.
  const auto key = [&](std::size_t i) {
    const std::size_t begin = i == 0 ? 0 : key_end[i - 1];
    return std::string_view(keys).substr(begin, key_end[i] - begin);
  };
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const bool x_dir = items_[first + x].is_dir;
    const bool y_dir = items_[first + y].is_dir;
    if (x_dir != y_dir) return x_dir;
    // std::string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
    return key(x) < key(y);
  });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  sorted.insert(sorted.end(), items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(first));
  // The indices in order count from first, hence the offset.
  for (std::size_t i : order) sorted.push_back(items_[first + i]);
  items_ = std::move(sorted);
}

}  // namespace corvane
