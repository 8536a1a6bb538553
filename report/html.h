// The statistics page.
#pragma once

#include "common/types.h"

// Writes the page to work_dir/output_html, completely or not at all.
// 0 written, -1 failure (the previous page stays).
Long generateHTMLPage();
