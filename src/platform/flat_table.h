// A hash table from 64-bit keys to small values, kept in one array: open
// addressing with linear probing, at most half full, deletion by shifting the
// entries behind back into the gap (no tombstones). A lookup costs about one
// cache line, where a node-based map costs a pointer chase per step; the
// buffer pool and the layer's block knowledge look up a block on every
// access, so this is on their hottest path.
//
// The key ~0 is reserved (it marks an empty slot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Value>
class flat_table {
 public:
  static constexpr uint64_t EMPTY = ~uint64_t{0};

  // The value stored for the key, or nullptr.
  Value* find(uint64_t key) {
    if (size_ == 0) return nullptr;
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == EMPTY) return nullptr;
    }
  }

  const Value* find(uint64_t key) const { return const_cast<flat_table*>(this)->find(key); }

  // Stores the value for the key, replacing any value it had.
  void put(uint64_t key, Value value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    size_t i = slot_of(key);
    for (; slots_[i].key != EMPTY; i = (i + 1) & mask_) {
      if (slots_[i].key == key) {
        slots_[i].value = value;
        return;
      }
    }
    slots_[i] = {key, value};
    ++size_;
  }

  // Removes the key; false when it was not there.
  bool erase(uint64_t key) {
    if (size_ == 0) return false;
    size_t i = slot_of(key);
    while (slots_[i].key != key) {
      if (slots_[i].key == EMPTY) return false;
      i = (i + 1) & mask_;
    }
    // Every entry after the gap that could have sat in it moves back, so
    // that no probe sequence is cut short by the hole.
    for (size_t j = (i + 1) & mask_; slots_[j].key != EMPTY; j = (j + 1) & mask_) {
      const size_t home = slot_of(slots_[j].key);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].key = EMPTY;
    --size_;
    return true;
  }

  void clear() {
    slots_.clear();
    size_ = 0;
    mask_ = 0;
  }

  size_t size() const { return size_; }

 private:
  size_t slot_of(uint64_t key) const {
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 32;
    return static_cast<size_t>(key) & mask_;
  }

  void grow() {
    std::vector<slot> old = std::move(slots_);
    const size_t capacity = old.empty() ? 64 : old.size() * 2;
    slots_.assign(capacity, slot{EMPTY, Value{}});
    mask_ = capacity - 1;
    size_ = 0;
    for (const slot& s : old)
      if (s.key != EMPTY) put(s.key, s.value);
  }

  // A key and its value side by side: a lookup reads one cache line.
  struct slot {
    uint64_t key;
    Value value;
  };
  std::vector<slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
};
