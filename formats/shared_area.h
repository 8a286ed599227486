// Areas that several base objects of one process have open at once.
//
// The patcher opens the same area twice: one handle walks and kills, the
// other creates.  A format that caches its base header and locks its files
// cannot let each handle keep its own copy (the last one closed would decide
// the stored counters) nor take the lock twice (the second opening would be
// refused).  So handles on one area share one area object -- the open files,
// the cached base header, the lock -- and keep only their own position and
// open message.  Each format keeps one registry of its areas; the key is the
// identity of the area's main file (device and inode), so that different
// spellings of one path, links and letter case all meet in one entry.
//
// The registry itself is only a list head: an entry lives exactly as long as
// it has users, so nothing stays allocated once the last handle has closed.
// Single-threaded, like the rest of the library.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace varkit {

template <typename Key, typename Area, typename KeyEqual = std::equal_to<Key>>
class SharedAreaRegistry {
  struct Entry {
    Key key;
    std::unique_ptr<Area> area;
    int users = 0;
    Entry* next = nullptr;
  };

 public:
  // One user's hold on a shared area.  Move-only; dropping the last hold
  // destroys the area (its destructor closes what it holds) and unlinks it.
  class Ref {
   public:
    Ref() = default;
    ~Ref() { Release(); }
    Ref(Ref&& other) noexcept
        : registry_(std::exchange(other.registry_, nullptr)),
          entry_(std::exchange(other.entry_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
      if (this != &other) {
        Release();
        registry_ = std::exchange(other.registry_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
      }
      return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    explicit operator bool() const { return entry_ != nullptr; }
    Area* get() const { return entry_ ? entry_->area.get() : nullptr; }
    Area* operator->() const { return get(); }
    Area& operator*() const { return *get(); }
    // Number of holds on the area, this one included; 0 for an empty Ref.
    int Users() const { return entry_ ? entry_->users : 0; }

    void Release() {
      if (entry_ == nullptr) return;
      Entry* entry = std::exchange(entry_, nullptr);
      SharedAreaRegistry* registry = std::exchange(registry_, nullptr);
      if (--entry->users == 0) {
        if (registry != nullptr) registry->Unlink(entry);
        delete entry;
      }
    }

   private:
    friend class SharedAreaRegistry;
    Ref(SharedAreaRegistry* registry, Entry* entry) : registry_(registry), entry_(entry) {
      ++entry_->users;
    }
    SharedAreaRegistry* registry_ = nullptr;
    Entry* entry_ = nullptr;
  };

  SharedAreaRegistry() = default;
  SharedAreaRegistry(const SharedAreaRegistry&) = delete;
  SharedAreaRegistry& operator=(const SharedAreaRegistry&) = delete;
  // Every Ref must be gone before its registry.
  ~SharedAreaRegistry() = default;

  // A new hold on the area registered under key, or an empty Ref.
  Ref Find(const Key& key) {
    for (Entry* e = head_; e != nullptr; e = e->next) {
      if (KeyEqual()(e->key, key)) return Ref(this, e);
    }
    return Ref();
  }

  // Registers a freshly opened area under key and returns the first hold on
  // it.  The caller has made sure by Find that no area has this key.
  Ref Add(const Key& key, std::unique_ptr<Area> area) {
    Entry* e = new Entry{key, std::move(area), 0, head_};
    head_ = e;
    return Ref(this, e);
  }

  // The one hold on an area in no registry: no Find meets it (a handle
  // that walks its share of another handle's area).
  static Ref Alone(std::unique_ptr<Area> area) {
    return Ref(nullptr, new Entry{Key(), std::move(area), 0, nullptr});
  }

  bool Empty() const { return head_ == nullptr; }

 private:
  void Unlink(Entry* entry) {
    for (Entry** link = &head_; *link != nullptr; link = &(*link)->next) {
      if (*link == entry) {
        *link = entry->next;
        return;
      }
    }
  }

  Entry* head_ = nullptr;
};

}  // namespace varkit
