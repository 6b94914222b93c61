// Registry primitives shared by every list of open objects in the storage
// engine (pools, pool files, index files, B-tree handles, databases, indexes).
//
// A registry is a singly linked list through the object's own `next` field,
// newest first. Handles passed to a storage operation are validated by
// identity against their registry before anything else is done with them.
#pragma once

template <class T>
void registry_push(T*& head, T* item) {
  item->next = head;
  head = item;
}

template <class T>
bool registry_contains(const T* head, const T* item) {
  if (item == nullptr) return false;
  for (const T* p = head; p != nullptr; p = p->next)
    if (p == item) return true;
  return false;
}

// Unlinks item; returns false when it was not in the list.
template <class T>
bool registry_unlink(T*& head, T* item) {
  for (T** link = &head; *link != nullptr; link = &(*link)->next) {
    if (*link == item) {
      *link = item->next;
      item->next = nullptr;
      return true;
    }
  }
  return false;
}
