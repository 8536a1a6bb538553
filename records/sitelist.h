// What the database file needs of the visitor list beyond the public
// operations: blocks from the visitor arena and appending a loaded visitor.
#pragma once

#include "common/types.h"
#include "records/sitetool.h"

// A zero-filled visitor block with room for a name of name_length
// characters (at most 79) and its NUL, or null when there is no memory.
VisitorEntryBlock* newVisitorBlock(std::size_t name_length);
// Gives back the visitor block allocated last (one that never entered the
// list), given with the name length it was allocated for.
void releaseVisitorBlock(VisitorEntryBlock* visitor, std::size_t name_length);
// Appends a visitor that holds at least one day record at the end of the list
// and indexes it (a name already in the list keeps finding the earlier
// visitor). 0, or -1 when there is no memory for the index (nothing changed).
Int appendVisitor(VisitorEntryBlock* visitor);
