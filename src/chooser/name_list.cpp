// Name lists of the file chooser: doubly linked nodes ending in a node
// without a name.
#include <cstdlib>
#include <cstring>

#include "chooser/chooser_internal.h"
#include "console/dialogs.h"

namespace {

// The caller never gets null, since no_memory ends the program. The node takes over name, which
// list_release later frees.
name_node* new_node(name_node* previous, name_node* next, char* name) {
  auto* n = static_cast<name_node*>(std::malloc(sizeof(name_node)));
  if (n == nullptr) no_memory();
  n->previous = previous;
  n->next = next;
  n->name = name;
  return n;
}

}  // namespace

void list_release(name_list& list) {
  name_node* n = list.first;
  while (n != nullptr) {
    // Read before the node is freed, as n->next is gone afterwards.
    name_node* next = n->next;
    std::free(n->name);
    std::free(n);
    n = next;
  }
  list.first = list.end = nullptr;
}

void list_start(name_list& list) {
  list_release(list);
  list.first = list.end = new_node(nullptr, nullptr, nullptr);
}

// Needs list_start first, because list.end is dereferenced. The new node goes in front of the
// nameless end node, which stays last.
void list_append(name_list& list, const char* name) {
  char* copy = strdup(name);
  if (copy == nullptr) no_memory();
  name_node* n = new_node(list.end->previous, list.end, copy);
  if (list.end->previous != nullptr) list.end->previous->next = n;
  else list.first = n;
  list.end->previous = n;
}
