// The open-addressing hash table: puts, erases, finds and clears against
// std::unordered_map, with keys whose probes start at one slot on purpose, so
// that erasing from the middle of a run must shift the entries behind it
// back, also across the table's end.
#include "platform/flat_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// The slot a key's probe starts at in a table of `slots` slots, mixed as the
// table mixes it. Only used to pick keys that collide: should the table's
// mixing change, they would merely collide less often.
size_t home_slot(uint64_t key, size_t slots) {
  key ^= key >> 29;
  key *= 0xBF58476D1CE4E5B9ull;
  key ^= key >> 32;
  return static_cast<size_t>(key) & (slots - 1);
}

// Keys from `from` on whose probes start at the slot in tables of 64 to 512
// slots (slot & 63 in the smallest).
std::vector<uint64_t> keys_homed_at(size_t slot, size_t count, uint64_t from) {
  std::vector<uint64_t> keys;
  for (uint64_t k = from; keys.size() < count; ++k)
    if (home_slot(k, 512) == slot) keys.push_back(k);
  return keys;
}

TEST(FlatTable, AgreesWithAMapThroughPutsErasesAndClears) {
  std::vector<uint64_t> keys;
  for (uint64_t k = 0; k < 100; ++k) keys.push_back(k);
  // A run in the middle of the table and one from its last slot, which
  // wraps around to its first slots; then the largest key that can be kept.
  for (uint64_t k : keys_homed_at(200, 24, 1000)) keys.push_back(k);
  for (uint64_t k : keys_homed_at(511, 24, 1000)) keys.push_back(k);
  keys.push_back(flat_table<uint32_t>::EMPTY - 1);

  flat_table<uint32_t> table;
  std::unordered_map<uint64_t, uint32_t> model;
  std::mt19937 rng(7);
  size_t most = 0;
  for (int step = 0; step < 40000; ++step) {
    // Phases of mostly puts and mostly erases, so the table fills (and
    // grows) and empties again; now and then it is cleared.
    const bool filling = (step / 1500) % 2 == 0;
    const uint64_t key = keys[rng() % keys.size()];
    const unsigned dice = rng() % 1000;
    if (dice < 2) {
      table.clear();
      model.clear();
    } else if (dice < (filling ? 900u : 300u)) {
      const auto value = static_cast<uint32_t>(rng());
      table.put(key, value);
      model[key] = value;
    } else {
      ASSERT_EQ(table.erase(key), model.erase(key) == 1) << "erase of " << key << " at step " << step;
    }
    most = std::max(most, model.size());
    if (step % 25 != 0) continue;
    ASSERT_EQ(table.size(), model.size()) << "at step " << step;
    for (uint64_t k : keys) {
      const uint32_t* found = table.find(k);
      const auto want = model.find(k);
      ASSERT_EQ(found != nullptr, want != model.end()) << "key " << k << " at step " << step;
      if (found != nullptr) {
        ASSERT_EQ(*found, want->second) << "key " << k << " at step " << step;
      }
    }
  }
  EXPECT_GT(most, 128u) << "the table grew to 512 slots";
}

}  // namespace
