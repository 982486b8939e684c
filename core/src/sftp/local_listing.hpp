// A local directory listing held compactly: every name and path in one text and the
// entries as places in it. A folder of 200,000 entries is a few large blocks, which the
// allocator gives back to the system whole when they are freed, instead of two small
// blocks per entry that stay scattered over a thread's heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One entry of a LocalListing, pointing into it (valid while the listing is unchanged).
struct FileEntryView {
  std::string_view name;
  std::string_view path;  // absolute, or relative as the listed path was
  std::uint64_t size = 0;  // bytes
  bool is_dir = false;
};

class LocalListing {
 public:
  class Iterator {
   public:
    Iterator(const LocalListing* listing, std::size_t index) : listing_(listing), index_(index) {}
    FileEntryView operator*() const { return (*listing_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const LocalListing* listing_;
    std::size_t index_;
  };

  // Appends an entry; its name and path are copied into the listing.
  void add(std::string_view name, std::string_view path, std::uint64_t size, bool is_dir);
  // Stable sort of the entries from `first` on: directories before files, each group by
  // lowercased name (lowercase_name) compared as UTF-8 bytes, as file_entry_order orders
  // entries other than "..".
  void sort_from(std::size_t first);

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  FileEntryView operator[](std::size_t index) const;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, items_.size()}; }
  // The bytes of all names and paths together.
  std::size_t text_size() const { return text_.size(); }

 private:
  struct Item {
    std::size_t at = 0;  // the path, then the name, in text_
    std::size_t path_size = 0;
    std::size_t name_size = 0;
    std::uint64_t size = 0;
    bool is_dir = false;
  };
  std::string text_;
  std::vector<Item> items_;
};

}  // namespace corvane
