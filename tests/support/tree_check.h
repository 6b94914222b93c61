// The tree checker lives with the storage engine's verifier.
#pragma once
#include "storage/verify/tree_check.h"
