// The statistics page.
#pragma once

#include "common/status.h"
#include "common/types.h"

// Writes the page to work_dir/output_html, completely or not at all.
// 0 written, -1 failure (the previous page stays; *why, when not null, names
// the file and the system's reason).
Long generateHTMLPage(Status* why = nullptr);
