// TasFastLookupTable: a hashed, case-insensitive map from text keys to objects.
//
// Keys are spread over a fixed number of buckets by FastLookupHash; each
// bucket is a sorted list searched by binary search. Keys that differ only in
// the case of ASCII letters are the same key. The first object stored under a
// key stays: adding the key again changes nothing. The table does not own the
// objects and has no removal of a single key.
//
// Not thread-safe: its users guard it with their own locks.
//
// TasIndexMapper: a boxed index, stored as the object of a sorted-list entry
// so that a key maps to a position in a separate list of records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime {

// The bucket of `key` among `bucket_count` buckets. Digits and ASCII letters
// (letters folded to lower case) feed the hash; other characters contribute
// nothing but still count in the number of characters remaining, whose parity
// picks one of two mixing steps.
std::uint32_t FastLookupHash(std::string_view key, std::uint32_t bucket_count);

// Three-way comparison of ASCII text without regard to letter case.
int CompareTextNoCase(std::string_view a, std::string_view b);

template <class T>
class TasFastLookupTable {
 public:
  explicit TasFastLookupTable(std::uint32_t bucket_count)
      : buckets_(bucket_count == 0 ? 1 : bucket_count) {}
  TasFastLookupTable(const TasFastLookupTable&) = delete;
  TasFastLookupTable& operator=(const TasFastLookupTable&) = delete;

  // Stores (key, obj) unless the key is present; in that case sets `obj` to
  // the stored object instead.
  void AddOrGet(std::string_view key, T*& obj) {
    auto& bucket = buckets_[FastLookupHash(key, BucketCount())];
    if (!bucket) bucket = std::make_unique<Bucket>();
    auto it = LowerBound(*bucket, key);
    if (it != bucket->end() && CompareTextNoCase(it->first, key) == 0) {
      obj = it->second;
      return;
    }
    bucket->emplace(it, std::string(key), obj);
  }

  // Stores (key, obj) unless the key is present; the existing entry wins.
  void Add(std::string_view key, T* obj) { AddOrGet(key, obj); }

  // True, with `obj` set, when the key is present; false and `obj` untouched otherwise.
  bool Find(std::string_view key, T*& obj) const {
    const auto& bucket = buckets_[FastLookupHash(key, BucketCount())];
    if (!bucket) return false;
    auto it = LowerBound(*bucket, key);
    if (it == bucket->end() || CompareTextNoCase(it->first, key) != 0) return false;
    obj = it->second;
    return true;
  }

  // The stored object or nullptr.
  T* Find(std::string_view key) const {
    T* obj = nullptr;
    return Find(key, obj) ? obj : nullptr;
  }

  // Forgets every key (the objects are not destroyed).
  void Clear() {
    for (auto& bucket : buckets_) bucket.reset();
  }

  std::uint32_t BucketCount() const { return static_cast<std::uint32_t>(buckets_.size()); }

 private:
  using Bucket = std::vector<std::pair<std::string, T*>>;

  template <class B>
  static auto LowerBound(B& bucket, std::string_view key) {
    auto lo = bucket.begin();
    auto count = bucket.end() - lo;
    while (count > 0) {
      auto half = count / 2;
      auto mid = lo + half;
      if (CompareTextNoCase(mid->first, key) < 0) {
        lo = mid + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return lo;
  }

  std::vector<std::unique_ptr<Bucket>> buckets_;  // null until the bucket's first key
};

class TasIndexMapper {
 public:
  explicit TasIndexMapper(std::int32_t index) : Index(index) {}
  std::int32_t Index;
};

}  // namespace runtime
