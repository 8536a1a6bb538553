// What the database file needs of the visitor list beyond the public
// operations: blocks from the visitor arena and appending a loaded visitor.
#pragma once

#include "common/types.h"
#include "records/sitetool.h"

// A zero-filled visitor block, or null when there is no memory.
VisitorEntryBlock* newVisitorBlock();
// Gives back the visitor block allocated last (one that never entered the list).
void releaseVisitorBlock(VisitorEntryBlock* visitor);
// Appends a visitor that holds at least one day record at the end of the list
// and indexes it (a name already in the list keeps finding the earlier
// visitor). 0, or -1 when there is no memory for the index (nothing changed).
Int appendVisitor(VisitorEntryBlock* visitor);
